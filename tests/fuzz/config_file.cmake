# Fuzz target for the settings-file reader and writer.
set(app ${CMAKE_SOURCE_DIR}/app)
gp_fuzz_target(config_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_file_fuzz.cpp
  ${app}/settings/config_file.cpp ${app}/sources/device_ids.cpp ${app}/window/obs_geometry.cpp
  ${app}/column/settings_panel.cpp ${app}/recording/csv_recorder.cpp ${app}/readout/measurement_format.cpp
  LIBS gp_acquisition gp_common)
