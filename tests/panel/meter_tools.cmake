# The meter tools screen and its pages through the panel driver; their
# golden pictures are in golden/.
gp_test(panel_meter_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_tools_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
