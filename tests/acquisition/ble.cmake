gp_test(ble_parser_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ble_parser_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)

gp_test(ble_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ble_thread_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_ble_stack.cpp
  LIBS gp_acquisition
  LABELS unit worker)
