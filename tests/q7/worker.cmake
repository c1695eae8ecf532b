gp_test(q7_worker_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/worker_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/switch_pacer_test.cpp
  LIBS gp_q7 gp_sim
  LABELS unit worker
  TIMEOUT 60)
