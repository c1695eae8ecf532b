gp_test(common_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp ${CMAKE_CURRENT_LIST_DIR}/file_util_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/user_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/repeat_gate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_text_test.cpp
  LIBS gp_common
  LABELS unit worker)
