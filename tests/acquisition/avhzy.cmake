gp_test(avhzy_frames_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avhzy_frames_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)

gp_test(avhzy_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avhzy_worker_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker
  TIMEOUT 240)
