# The host's rule for mouse input from the main program, without a panel.
gp_test(q7_host_mouse_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_mouse_test.cpp
  LIBS gp_q7_host
  LABELS unit panel)
gp_link_panel_ui(q7_host_mouse_test)
