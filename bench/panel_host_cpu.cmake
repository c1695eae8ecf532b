add_executable(panel_host_cpu_bench ${CMAKE_CURRENT_LIST_DIR}/panel_host_cpu_bench.cpp)
target_include_directories(panel_host_cpu_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(panel_host_cpu_bench PRIVATE gp_q7)
# The real host and panel library beside it, found as the program finds them.
add_dependencies(panel_host_cpu_bench q7-gui-host32 Q7GUI)
