gp_test(app_readout_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout_gui_test.cpp ${CMAKE_CURRENT_LIST_DIR}/gui_window.cpp
  LIBS gp_app
  LABELS gui
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_readout_gui_test gp_icons)
