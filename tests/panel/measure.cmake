# The measurement screen program through the panel driver; its golden
# pictures are in golden/.
gp_test(panel_measure_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/measure_screen_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
