gp_test(q7_hid_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_link_test.cpp
  LIBS gp_q7 gp_sim
  LABELS unit decoder)
