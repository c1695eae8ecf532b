# The power log (screen 2) and quality test (screen 7) screen programs
# through the panel driver; their golden pictures are in golden/.
gp_test(panel_power_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/power_log_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
gp_test(panel_quality_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quality_test_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
