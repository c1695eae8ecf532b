# libFuzzer targets for the SCPI reply parser and the USBTMC reply decoder
# (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  foreach(t scpi_parser usbtmc_reply)
    add_executable(fuzz_${t} ${CMAKE_CURRENT_LIST_DIR}/${t}_fuzz.cpp)
    target_include_directories(fuzz_${t} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzz_${t} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
  target_sources(fuzz_scpi_parser PRIVATE ${CMAKE_SOURCE_DIR}/acquisition/scpi_parser.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/meter_state.cpp)
  target_link_libraries(fuzz_scpi_parser PRIVATE gp_common gp_rwq)
  target_sources(fuzz_usbtmc_reply PRIVATE ${CMAKE_SOURCE_DIR}/acquisition/usbtmc_codec.cpp)
endif()
