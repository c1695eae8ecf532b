gp_test(instances_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_spec_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_set_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/heartbeat_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/discovery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_set_save_test.cpp
  LIBS gp_instances
  LABELS unit decoder)

gp_test(instances_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_processes_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/claim_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sibling_restore_test.cpp
  LIBS gp_instances
  LABELS process worker)
target_compile_definitions(instances_process_test PRIVATE GP_CHILD_RECORDER="$<TARGET_FILE:gp_child_recorder>")
add_dependencies(instances_process_test gp_child_recorder)
