gp_test(platform_local_ipc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_ipc_test.cpp
  LIBS gp_platform
  LABELS unit)
