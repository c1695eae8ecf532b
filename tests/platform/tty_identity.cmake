gp_test(tty_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tty_identity_test.cpp
  LIBS gp_platform
  LABELS unit)
