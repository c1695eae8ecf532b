# The deterministic driver of the panel runtime, for the runtime's tests and
# the screen programs' tests.
add_library(gp_panel_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/panel_driver.cpp)
target_include_directories(gp_panel_driver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(gp_panel_driver PUBLIC gp_panel gp_panel_testkit)

gp_test(panel_runtime_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp
  LIBS gp_panel_driver
  LABELS unit worker panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(panel_menu_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_settings_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(panel_soak_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp
  LIBS gp_panel_driver
  LABELS unit panel
  TIMEOUT 600
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(panel_soak_dialog_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_dialog_test.cpp
  LIBS gp_panel gp_panel_testkit
  LABELS unit worker panel
  TIMEOUT 300
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
