gp_test(query_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/query_line_test.cpp
  LIBS gp_acquisition
  LABELS unit)

gp_test(serial_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_worker_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker
  TIMEOUT 180)

gp_test(line_faults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_faults_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker
  TIMEOUT 180)
