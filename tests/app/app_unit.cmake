gp_test(app_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/launch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_supervision_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/supervision_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/psu_readout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout_fit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/q7_projection_test.cpp
  LIBS gp_app
  LABELS unit)

# Size sweeps of thousands of layouts each: the first pass runs them, the
# sanitizer pass leaves them to it (label sweep).
gp_test(app_size_sweep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout_drag_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graph_time_axis_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/plot_width_sweep_test.cpp
  LIBS gp_app gp_sim
  LABELS unit sweep
  TIMEOUT 600)

gp_test(app_pacing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pacing_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp ${CMAKE_CURRENT_LIST_DIR}/config_renderer_test.cpp
  LIBS gp_app
  LABELS unit)
target_compile_definitions(app_config_test PRIVATE GP_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")

gp_test(app_csv_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/csv_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_device_kinds_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_kinds_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_control_column_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_column_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_column_renderer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/column_renderer_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_window_rule_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_rule_test.cpp
  LIBS gp_app
  LABELS unit)
