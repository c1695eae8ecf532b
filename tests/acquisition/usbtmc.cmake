gp_test(usbtmc_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usbtmc_codec_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)
gp_test(usbtmc_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usbtmc_thread_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit worker
  TIMEOUT 120)
