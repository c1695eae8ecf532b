gp_test(serial_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_link_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker)

gp_test(serial_access_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_access_test.cpp
  LIBS gp_acquisition
  LABELS pty worker)
