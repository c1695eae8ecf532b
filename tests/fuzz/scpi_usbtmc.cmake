# Fuzz targets for the SCPI reply parser and the USBTMC reply decoder.
gp_fuzz_target(scpi_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/scpi_parser_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/acquisition/scpi_parser.cpp ${CMAKE_SOURCE_DIR}/acquisition/scpi_models.cpp
  ${CMAKE_SOURCE_DIR}/acquisition/meter_state.cpp
  LIBS gp_common gp_rwq)
gp_fuzz_target(usbtmc_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/usbtmc_reply_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/acquisition/usbtmc_codec.cpp)
