# libFuzzer targets for the Q7 record readings and the panel bridge's frame
# reader (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_q7_records ${CMAKE_CURRENT_LIST_DIR}/q7_records_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/q7/q7_reading.cpp)
  add_executable(fuzz_q7_pipe_frames ${CMAKE_CURRENT_LIST_DIR}/q7_pipe_frames_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/q7/q7_pipe_frames.cpp)
  foreach(t fuzz_q7_records fuzz_q7_pipe_frames)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
