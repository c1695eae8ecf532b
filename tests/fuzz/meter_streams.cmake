# Fuzz target for the byte-stream decoders of the streaming USB power meters.
set(acq ${CMAKE_SOURCE_DIR}/acquisition)
gp_fuzz_target(meter_streams SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_streams_fuzz.cpp
  ${acq}/uul_json.cpp ${acq}/pld_hex.cpp ${acq}/mbm_text.cpp ${acq}/ibridge_stream.cpp
  ${acq}/serial_port_id.cpp ${acq}/meter_state.cpp ${acq}/worker_kit.cpp
  LIBS gp_common gp_rwq)
