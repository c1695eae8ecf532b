gp_test(layer_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_check_test.cpp ${CMAKE_CURRENT_LIST_DIR}/layer_rules.cpp
  LABELS unit)
target_compile_definitions(layer_check PRIVATE GP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The test kit's waits on whole programs, against small shell programs.
gp_test(program_wait_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_wait_test.cpp
  LIBS gp_test_children
  LABELS process)
