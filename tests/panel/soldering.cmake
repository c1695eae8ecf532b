gp_test(panel_soldering_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soldering_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
