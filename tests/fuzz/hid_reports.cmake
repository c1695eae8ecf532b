# Fuzz target for the HID report decoders.
set(src ${CMAKE_SOURCE_DIR})
gp_fuzz_target(hid_reports SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_reports_fuzz.cpp
  ${src}/platform/hid.cpp ${src}/acquisition/fnirsi_report.cpp
  ${src}/acquisition/unit_frames.cpp ${src}/acquisition/unit_decoders.cpp
  LIBS gp_platform gp_rwq)
