gp_test(serial_ports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_ports_test.cpp
  LIBS gp_platform
  LABELS unit)
