add_executable(worker_timing_bench ${CMAKE_CURRENT_LIST_DIR}/worker_timing_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/acquisition/fake_ble_stack.cpp)
target_link_libraries(worker_timing_bench PRIVATE gp_acquisition gp_q7 gp_sim benchmark::benchmark_main)
