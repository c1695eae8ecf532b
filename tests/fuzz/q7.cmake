# Fuzz targets for the Q7 record readings and the panel bridge's frame reader.
gp_fuzz_target(q7_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/q7_records_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/q7/q7_reading.cpp)
gp_fuzz_target(q7_pipe_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/q7_pipe_frames_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/q7/q7_pipe_frames.cpp)
