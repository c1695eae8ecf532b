# The BlueZ backend against python3-dbusmock on a private bus daemon.
gp_test(ble_bluez_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ble_bluez_test.cpp
  LIBS gp_acquisition
  LABELS dbus
  TIMEOUT 120)
