gp_test(app_readout_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/readout_gui_test.cpp ${CMAKE_CURRENT_LIST_DIR}/readout/views_gui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/fills_gui_test.cpp
  LIBS gp_app gp_test_window
  LABELS gui
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_readout_gui_test gp_icons)

gp_test(app_slider_sweep_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/slider_sweep_gui_test.cpp
  LIBS gp_app gp_test_window
  LABELS gui
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_slider_sweep_gui_test gp_icons)

gp_test(app_readout_sizes_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/readout_sizes_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window
  LABELS gui pty
  # An in-process window: the connect waits are bounded only
  # (tests/app/connect_deadline.h).
  TIMEOUT 900
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_readout_sizes_gui_test gp_icons)

gp_test(app_readout_drag_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/readout_drag_gui_test.cpp
  LIBS gp_app gp_test_window
  LABELS gui
  # A sweep draws and reads back some 250 window sizes, one frame each
  # (the swap and the software rasterizer take most of it): over two
  # minutes on two cores at a load of 50.
  TIMEOUT 600
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_readout_drag_gui_test gp_icons)

gp_test(app_profile_keys_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/profile_keys_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window
  LABELS gui pty
  # An in-process window: the connect waits are bounded only
  # (tests/app/connect_deadline.h).
  TIMEOUT 900
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(app_profile_keys_gui_test gp_icons)

gp_test(app_live_meter_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_meter_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window
  LABELS gui pty
  # An in-process window: the connect waits are bounded only
  # (tests/app/connect_deadline.h).
  TIMEOUT 900
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(app_overlay_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_process_test.cpp ${CMAKE_CURRENT_LIST_DIR}/device_text_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_window gp_test_x11
  LABELS gui process
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900
  # It reads the screen: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
target_compile_definitions(app_overlay_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_overlay_process_test gaugepost)

# The whole program under strace: a window given --port or a transport opens
# no other port.
gp_test(app_named_port_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/named_port_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS gui process pty
  # It finds the program's window by its title: on an X server of its own.
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900)
target_compile_definitions(app_named_port_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_named_port_process_test gaugepost q7-gui-host32 Q7GUI)

# The whole program on the simulator's pseudo-terminal: a new pair, then a
# terminal, on its number is never written to.
gp_test(app_pty_reuse_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/pty_reuse_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS gui process pty
  # It finds the program's window by its title: on an X server of its own.
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900)
target_compile_definitions(app_pty_reuse_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>"
                           GP_SIM_BINARY="$<TARGET_FILE:gaugepost-sim>")
add_dependencies(app_pty_reuse_process_test gaugepost gaugepost-sim)

gp_test(app_views_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/views_process_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/x11_probe_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS gui process pty
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900
  # It reads the screen: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
target_compile_definitions(app_views_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_views_process_test gaugepost)

# The OBS round trip types on an X server of its own.
gp_test(app_window_chrome_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/window_chrome_gui_test.cpp
  LIBS gp_app gp_test_window gp_test_x11
  LABELS gui)

gp_test(app_restart_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/restart_process_test.cpp
  LIBS gp_app gp_test_children gp_test_x11
  LABELS gui process
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900
  # It finds the program's window by its title: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
target_compile_definitions(app_restart_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_restart_process_test gaugepost)

# A window manager's close at each moment of a window's life, and two
# windows each closed on its own.
gp_test(app_close_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/close_process_test.cpp
  LIBS gp_app gp_test_children gp_test_x11
  LABELS gui process
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900)
target_compile_definitions(app_close_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_close_process_test gaugepost)

# An X server that ends under the window: the settings are saved first.
gp_test(app_lost_display_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/lost_display_process_test.cpp
  LIBS gp_app gp_test_children gp_test_x11
  LABELS gui process
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900)
target_compile_definitions(app_lost_display_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_lost_display_process_test gaugepost)

# The same closes asked of openbox, with a simulated meter on each window.
gp_test(app_managed_close_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/managed_close_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS gui process
  TIMEOUT 900)
target_compile_definitions(app_managed_close_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_managed_close_process_test gaugepost)

gp_test(app_column_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/column/column_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window gp_test_x11
  LABELS gui pty
  # An in-process window: the connect waits are bounded only
  # (tests/app/connect_deadline.h).
  TIMEOUT 900
  # It moves the pointer: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(app_link_prompt_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/link_prompt_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window gp_test_x11
  LABELS gui pty
  # An in-process window: the connect waits are bounded only
  # (tests/app/connect_deadline.h).
  TIMEOUT 900
  # It moves the pointer: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")

gp_test(app_q7_panel_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/q7_view/q7_panel_gui_test.cpp
  LIBS gp_app gp_sim gp_panel gp_test_window gp_test_x11
  LABELS gui process panel
  TIMEOUT 180
  # It moves the pointer: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
gp_link_panel_ui(app_q7_panel_gui_test)
add_dependencies(app_q7_panel_gui_test q7-gui-host32 Q7GUI gp_icons)

# gaugepost's own main with a simulated Q7 meter plugged in (the fake HID
# transport), in bin/ beside the panel host.
add_executable(gaugepost-q7-sim ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_CURRENT_LIST_DIR}/q7_view/q7_sim_meter_plug.cpp)
target_link_libraries(gaugepost-q7-sim PRIVATE gp_app gp_sim)

gp_test(app_q7_panel_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/q7_view/q7_panel_process_test.cpp
  LIBS gp_app gp_panel gp_test_children gp_test_x11
  LABELS gui process panel
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900
  # It reads the screen and moves the pointer: on an X server of its own.
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
gp_link_panel_ui(app_q7_panel_process_test)
target_compile_definitions(app_q7_panel_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>"
  GP_GAUGEPOST_Q7_SIM_EXE="$<TARGET_FILE:gaugepost-q7-sim>")
add_dependencies(app_q7_panel_process_test gaugepost gaugepost-q7-sim gp_icons q7-gui-host32 Q7GUI)

# One case per simulated kind, each on an X server of its own: they run side
# by side. A case under line faults may find its instrument again after each
# fault (a Riden takes its own identification each time).
gp_test(app_families_gui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/families_gui_test.cpp
  LIBS gp_app gp_sim gp_test_window gp_test_x11
  LABELS gui pty
  TIMEOUT 600
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
