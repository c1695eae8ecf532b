gp_test(scpi_parser_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scpi_parser_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)
gp_test(scpi_models_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scpi_models_test.cpp
  LIBS gp_acquisition
  LABELS unit decoder)
