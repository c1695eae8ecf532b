# The background serial probe and device binding against simulated
# instruments on pseudo-terminals.
gp_test(app_probe_pty_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sources/serial_probe_pty_test.cpp
  LIBS gp_app gp_sim
  LABELS pty
  # The connect waits are bounded only (tests/app/connect_deadline.h).
  TIMEOUT 900)
