# libFuzzer target for the OWON BLE notification decoder (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_ble_parser
    ${CMAKE_CURRENT_LIST_DIR}/ble_parser_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/ble_parser.cpp)
  target_include_directories(fuzz_ble_parser PRIVATE ${CMAKE_SOURCE_DIR})
  target_include_directories(fuzz_ble_parser SYSTEM PRIVATE ${RWQ_INCLUDE_DIR})
  target_compile_options(fuzz_ble_parser PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_ble_parser PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
