# libFuzzer target for the HID report decoders (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_hid_reports
    ${CMAKE_CURRENT_LIST_DIR}/hid_reports_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/platform/hid.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/fnirsi_report.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/unit_frames.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/unit_decoders.cpp)
  target_include_directories(fuzz_hid_reports PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_hid_reports PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_hid_reports PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_hid_reports PRIVATE gp_platform gp_rwq)
endif()
