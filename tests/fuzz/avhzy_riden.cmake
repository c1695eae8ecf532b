# libFuzzer targets for the AVHzY frame reader and the Riden Modbus replies
# (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_avhzy_frames ${CMAKE_CURRENT_LIST_DIR}/avhzy_frames_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/avhzy_frames.cpp ${CMAKE_SOURCE_DIR}/acquisition/worker_kit.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/meter_state.cpp)
  add_executable(fuzz_riden_modbus ${CMAKE_CURRENT_LIST_DIR}/riden_modbus_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/acquisition/riden_modbus.cpp)
  foreach(t fuzz_avhzy_frames fuzz_riden_modbus)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
  target_link_libraries(fuzz_avhzy_frames PRIVATE gp_common gp_rwq)
  target_link_libraries(fuzz_riden_modbus PRIVATE gp_platform)
endif()
