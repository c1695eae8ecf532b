# The host's mirror of the panel window against the window layer in memory.
gp_test(q7_frame_mirror_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_mirror_test.cpp
  LIBS gp_q7_host
  LABELS unit panel)
gp_link_panel_ui(q7_frame_mirror_test)
