gp_test(sim_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_cli_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS process pty worker)
target_compile_definitions(sim_cli_test PRIVATE GP_SIM_BINARY="$<TARGET_FILE:gaugepost-sim>")
add_dependencies(sim_cli_test gaugepost-sim)
