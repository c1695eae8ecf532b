gp_test(avhzy_frames_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avhzy_frames_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)
