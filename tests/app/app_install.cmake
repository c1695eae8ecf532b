# cmake --install into a temporary prefix, the installed files checked and
# the installed program run under Xvfb from another folder.
gp_test(app_install_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_process_test.cpp
  LIBS gp_sim gp_platform gp_stb ${GP_STB_LIBRARY} gp_test_x11
  LABELS gui process app
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900
  # It reads the screen: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
target_compile_definitions(app_install_process_test PRIVATE
  GP_CMAKE_COMMAND="${CMAKE_COMMAND}" GP_BUILD_DIR="${CMAKE_BINARY_DIR}"
  GP_INSTALL_PANELDIR="${GP_INSTALL_PANELDIR}" GP_INSTALL_HELPERDIR="${GP_INSTALL_HELPERDIR}")
# Everything cmake --install copies.
add_dependencies(app_install_process_test gaugepost gp_icons q7-gui-host32 Q7GUI gp_panel_ui)
