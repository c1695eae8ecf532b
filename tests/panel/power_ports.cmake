# The power meter and port monitor screens through the panel driver; their
# golden pictures are in golden/.
gp_test(panel_power_ports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/power_meter_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/port_monitor_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
