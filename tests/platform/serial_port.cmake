gp_test(serial_port_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port_test.cpp
  LIBS gp_platform gp_sim
  LABELS pty worker)
