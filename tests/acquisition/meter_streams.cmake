gp_test(meter_decoders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_decoders_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)

gp_test(damaged_fields_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/damaged_fields_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)

gp_test(meter_families_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_families_test.cpp
  LIBS gp_acquisition gp_sim
  LABELS pty worker
  TIMEOUT 120)
