# Fuzz target for the OWON BLE notification decoder.
gp_fuzz_target(ble_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/ble_parser_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/acquisition/ble_parser.cpp
  LIBS gp_rwq)
