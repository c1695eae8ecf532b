# The meter companion screen and its curve page through the panel driver;
# their golden pictures are in golden/.
gp_test(panel_companion_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/companion_screen_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
