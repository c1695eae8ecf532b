gp_test(unit_decoders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_frames_test.cpp ${CMAKE_CURRENT_LIST_DIR}/unit_decoders_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit decoder)
gp_test(unit_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_link_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit worker)
gp_test(unit_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit_worker_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS unit worker)
