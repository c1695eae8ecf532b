gp_test(lumenrook_manifest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumenrook_manifest_test.cpp
  LIBS gp_instances
  LABELS unit decoder)

add_executable(telemetry_exit_probe ${CMAKE_CURRENT_LIST_DIR}/telemetry_exit_probe.cpp)
target_link_libraries(telemetry_exit_probe PRIVATE gp_instances gp_testkit)

gp_test(lumenrook_net_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumenrook_net_test.cpp ${CMAKE_CURRENT_LIST_DIR}/https_test_server.cpp
  LIBS gp_instances
  LABELS net
  TIMEOUT 300)
target_compile_definitions(lumenrook_net_test PRIVATE
  GP_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
  GP_EXIT_PROBE="$<TARGET_FILE:telemetry_exit_probe>")
add_dependencies(lumenrook_net_test telemetry_exit_probe)
