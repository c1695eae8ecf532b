gp_test(hid_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_test.cpp
  LIBS gp_platform gp_sim
  LABELS unit decoder)
