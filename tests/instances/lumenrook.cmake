gp_test(lumenrook_manifest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumenrook_manifest_test.cpp
  LIBS gp_instances
  LABELS unit decoder)
