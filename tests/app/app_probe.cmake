# The background serial probe: its rules over a fake port check.
gp_test(app_probe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/serial_probe_test.cpp
  LIBS gp_app
  LABELS unit)
