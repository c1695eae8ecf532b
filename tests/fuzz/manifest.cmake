# Fuzz target for the update manifest reader.
gp_fuzz_target(manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/instances/lumenrook_manifest.cpp ${CMAKE_SOURCE_DIR}/instances/lumenrook_config.cpp
  LIBS gp_common)
