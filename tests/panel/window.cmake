gp_test(panel_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/setting_window_test.cpp
  LIBS gp_panel gp_panel_testkit
  LABELS unit worker panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
