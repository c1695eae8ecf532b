# The real panel host with the real panel library, as child processes.
add_executable(q7_host_parent ${CMAKE_CURRENT_LIST_DIR}/host_parent.cpp)
target_link_libraries(q7_host_parent PRIVATE gp_q7)
gp_test(q7_real_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/real_host_test.cpp
  LIBS gp_q7_host gp_panel gp_sim
  LABELS process worker panel
  # A guard against a hang: the waits follow the host, however slow.
  TIMEOUT 900)
gp_link_panel_ui(q7_real_host_test)
target_compile_definitions(q7_real_host_test PRIVATE GP_Q7_HOST_PARENT="$<TARGET_FILE:q7_host_parent>")
add_dependencies(q7_real_host_test q7_host_parent q7-gui-host32 Q7GUI)
gp_test(q7_resting_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resting_host_test.cpp
  LIBS gp_q7_host
  LABELS process panel
  # A guard against a hang: the waits follow the host, however slow.
  TIMEOUT 900)
add_dependencies(q7_resting_host_test q7-gui-host32 Q7GUI)
