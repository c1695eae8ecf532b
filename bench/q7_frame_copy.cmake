add_executable(q7_frame_copy_bench ${CMAKE_CURRENT_LIST_DIR}/q7_frame_copy_bench.cpp)
target_link_libraries(q7_frame_copy_bench PRIVATE gp_q7 benchmark::benchmark benchmark::benchmark_main)
# The real host and panel library beside it, found as the program finds them.
add_dependencies(q7_frame_copy_bench q7-gui-host32 Q7GUI)
# The stand-in host that stamps its frames comes with the tests.
if(TARGET fake_q7_host)
  target_compile_definitions(q7_frame_copy_bench PRIVATE GP_FAKE_Q7_HOST="$<TARGET_FILE:fake_q7_host>")
  add_dependencies(q7_frame_copy_bench fake_q7_host)
endif()
