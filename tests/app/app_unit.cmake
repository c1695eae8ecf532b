gp_test(app_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/format_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sources/launch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/rules_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_supply_age_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/supply_age_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_supervision_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/supervision_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_graph_history_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph/graph_history_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fonts/font_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graph/graph_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/layout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/psu_readout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/readout_fit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/readout/slider_sweep_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/q7_view/q7_projection_test.cpp
  LIBS gp_app
  LABELS unit)

# Size sweeps of thousands of layouts each: the first pass runs them, the
# sanitizer pass leaves them to it (label sweep).
gp_test(app_size_sweep_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readout/readout_drag_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graph/graph_time_axis_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/graph/plot_width_sweep_test.cpp
  LIBS gp_app gp_sim
  LABELS unit sweep
  TIMEOUT 600)

gp_test(app_pacing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/pacing_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window/pointer_frames_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings/config_test.cpp ${CMAKE_CURRENT_LIST_DIR}/settings/config_renderer_test.cpp
  LIBS gp_app
  LABELS unit)
target_compile_definitions(app_config_test PRIVATE GP_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")

gp_test(app_csv_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording/csv_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_device_kinds_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/device_kinds_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_control_column_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/column/control_column_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_column_renderer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/column/column_renderer_test.cpp
  LIBS gp_app
  LABELS unit)

gp_test(app_window_rule_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/window_rule_test.cpp
  LIBS gp_app
  LABELS unit)
