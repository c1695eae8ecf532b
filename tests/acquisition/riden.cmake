gp_test(riden_modbus_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/riden_modbus_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit decoder)
gp_test(riden_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/riden_worker_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker
  TIMEOUT 240)
gp_test(riden_sim_crosscheck_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/riden_sim_crosscheck_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS process)
