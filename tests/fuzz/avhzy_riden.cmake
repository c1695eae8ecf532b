# Fuzz targets for the AVHzY frame reader and the Riden Modbus replies.
set(src ${CMAKE_SOURCE_DIR})
gp_fuzz_target(avhzy_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/avhzy_frames_fuzz.cpp
  ${src}/acquisition/avhzy_frames.cpp ${src}/acquisition/worker_kit.cpp ${src}/acquisition/meter_state.cpp
  LIBS gp_common gp_rwq)
gp_fuzz_target(riden_modbus SOURCES ${CMAKE_CURRENT_LIST_DIR}/riden_modbus_fuzz.cpp
  ${src}/acquisition/riden_modbus.cpp
  LIBS gp_platform)
