# libQ7GUI.so opened with dlopen by a program laid out as the panel host:
# it links the shared window layer and finds it in q7-gui/ beside itself.
gp_test(panel_dlopen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dlopen_test.cpp
  LIBS gp_panel_capturekit ${CMAKE_DL_LIBS}
  LABELS unit worker panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
gp_link_panel_ui(panel_dlopen_test)
add_dependencies(panel_dlopen_test Q7GUI)
