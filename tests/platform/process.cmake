# Child process helper: records its argv, working folder and descriptors.
add_executable(gp_child_recorder ${CMAKE_CURRENT_LIST_DIR}/child_recorder.cpp)
target_link_libraries(gp_child_recorder PRIVATE gp_common)

gp_test(process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
  LIBS gp_platform
  LABELS process worker)
target_compile_definitions(process_test PRIVATE GP_CHILD_RECORDER="$<TARGET_FILE:gp_child_recorder>")
add_dependencies(process_test gp_child_recorder)
