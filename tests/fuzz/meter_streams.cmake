# libFuzzer target for the byte-stream decoders of the streaming USB power
# meters (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_meter_streams ${CMAKE_CURRENT_LIST_DIR}/meter_streams_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/uul_json.cpp ${CMAKE_SOURCE_DIR}/acquisition/pld_hex.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/mbm_text.cpp ${CMAKE_SOURCE_DIR}/acquisition/ibridge_stream.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/serial_port_id.cpp ${CMAKE_SOURCE_DIR}/acquisition/meter_state.cpp)
  target_include_directories(fuzz_meter_streams PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_meter_streams PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_meter_streams PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_meter_streams PRIVATE gp_common gp_rwq)
endif()
