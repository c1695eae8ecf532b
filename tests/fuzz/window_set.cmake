# libFuzzer target for the window set, option text and heartbeat readers
# (clang, -DGP_FUZZ=ON).
if(GP_FUZZ)
  add_executable(fuzz_window_set
    ${CMAKE_CURRENT_LIST_DIR}/window_set_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/instances/launch_spec.cpp
    ${CMAKE_SOURCE_DIR}/instances/window_set_file.cpp
    ${CMAKE_SOURCE_DIR}/instances/runtime_heartbeat.cpp
    ${CMAKE_SOURCE_DIR}/instances/text_file.cpp
    ${CMAKE_SOURCE_DIR}/platform/process_table_linux.cpp)
  target_include_directories(fuzz_window_set PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_window_set PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_window_set PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_window_set PRIVATE gp_common)
endif()
