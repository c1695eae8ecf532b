gp_test(q7_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
  LIBS gp_q7
  LABELS unit decoder)
