# Picture helpers on the window layer alone (PNG dumps, capture pixels), and
# canvas helpers shared by the panel tests (fresh canvas).
add_library(gp_panel_capturekit STATIC ${CMAKE_CURRENT_LIST_DIR}/capture_kit.cpp)
target_include_directories(gp_panel_capturekit PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(gp_panel_capturekit PUBLIC gp_panel_ui gp_testkit PRIVATE gp_stb)
target_compile_definitions(gp_panel_capturekit PRIVATE GP_PANEL_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/panel/golden")
add_library(gp_panel_testkit STATIC ${CMAKE_CURRENT_LIST_DIR}/canvas_kit.cpp)
target_include_directories(gp_panel_testkit PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(gp_panel_testkit PUBLIC gp_panel gp_panel_capturekit)

gp_test(panel_canvas_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lcd_canvas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lcd_trace_test.cpp
  LIBS gp_panel gp_panel_testkit
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(panel_ui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_gdi_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_ini_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp
  LIBS gp_panel_ui gp_panel_testkit
  LABELS unit panel worker
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
