gp_test(panel_intake_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/intake_test.cpp
  LIBS gp_panel
  LABELS unit decoder panel)

gp_test(panel_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  LIBS gp_panel
  LABELS unit panel)
