# libFuzzer target for the update manifest reader (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_manifest
    ${CMAKE_CURRENT_LIST_DIR}/manifest_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/instances/lumenrook_manifest.cpp
    ${CMAKE_SOURCE_DIR}/instances/lumenrook_config.cpp)
  target_include_directories(fuzz_manifest PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_manifest PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_manifest PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_manifest PRIVATE gp_common)
endif()
