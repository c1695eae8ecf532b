# Fuzz target for the window set, option text and heartbeat readers.
set(inst ${CMAKE_SOURCE_DIR}/instances)
gp_fuzz_target(window_set SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set_fuzz.cpp
  ${inst}/launch_spec.cpp ${inst}/window_set_file.cpp ${inst}/runtime_heartbeat.cpp ${inst}/text_file.cpp
  ${CMAKE_SOURCE_DIR}/platform/process_table_linux.cpp
  LIBS gp_common)
