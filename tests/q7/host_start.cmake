# The host lifecycle against a scripted host process.
add_executable(fake_q7_host ${CMAKE_CURRENT_LIST_DIR}/fake_q7_host.cpp)
target_link_libraries(fake_q7_host PRIVATE gp_q7)
gp_test(q7_host_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_start_test.cpp
  LIBS gp_q7 gp_sim
  LABELS process worker
  TIMEOUT 120)
target_compile_definitions(q7_host_start_test PRIVATE GP_FAKE_Q7_HOST="$<TARGET_FILE:fake_q7_host>"
  GP_BIN_TO_PANEL="${GP_BIN_TO_PANEL}" GP_BIN_TO_HELPERS="${GP_BIN_TO_HELPERS}")
add_dependencies(q7_host_start_test fake_q7_host)
