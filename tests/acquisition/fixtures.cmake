gp_test(fixtures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixtures_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)
target_compile_definitions(fixtures_test PRIVATE GP_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
