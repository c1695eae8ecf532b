gp_test(q7_bridge_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pipe_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/framebuffer_test.cpp
  LIBS gp_q7
  LABELS unit worker decoder)
