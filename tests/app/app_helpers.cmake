# Helpers of the window and whole-program tests, compiled once.
find_package(X11 REQUIRED)
find_library(GP_XTST_LIBRARY Xtst REQUIRED)
# Pixels of a picture counted by colour.
add_library(gp_test_pixels STATIC ${CMAKE_CURRENT_LIST_DIR}/pixel_count.cpp)
target_include_directories(gp_test_pixels PUBLIC ${CMAKE_SOURCE_DIR})
gp_test_pixel_code(gp_test_pixels)
# X11: other programs' windows found, read and closed (x11_probe), the real
# pointer and keyboard (x11_input), an X server of a test's own
# (private_display).
add_library(gp_test_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/x11_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_display.cpp)
target_link_libraries(gp_test_x11 PUBLIC gp_testkit gp_test_pixels X11::X11 ${GP_XTST_LIBRARY} gp_stb ${GP_STB_LIBRARY})
gp_test_pixel_code(gp_test_x11)
# A real GLFW window with the ImGui backends (gui_window).
add_library(gp_test_window STATIC ${CMAKE_CURRENT_LIST_DIR}/gui_window.cpp)
target_link_libraries(gp_test_window PUBLIC gp_testkit gp_test_pixels gp_app)
gp_test_pixel_code(gp_test_window)
