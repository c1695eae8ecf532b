gp_test(fnirsi_report_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fnirsi_report_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit decoder)
gp_test(fnirsi_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fnirsi_worker_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit worker)
