add_executable(q7_frame_copy_bench ${CMAKE_CURRENT_LIST_DIR}/q7_frame_copy_bench.cpp)
target_link_libraries(q7_frame_copy_bench PRIVATE gp_q7 benchmark::benchmark benchmark::benchmark_main)
