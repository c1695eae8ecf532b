# cmake --install [--prefix P]: the layout of GpInstallLayout.cmake, the
# desktop entry, icon and man page, and the udev rules: into the system's
# udev rules folder when the prefix is /usr, else into share/gaugepost/udev/
# for the administrator to copy (the README gives the command).
if(GP_BUILD_APP)
  install(TARGETS gaugepost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/bin/cont-on.png ${CMAKE_BINARY_DIR}/bin/cont-off.png
                ${CMAKE_BINARY_DIR}/bin/Q7Device.png ${CMAKE_BINARY_DIR}/bin/gaugepost.png DESTINATION ${GP_INSTALL_DATADIR})
endif()
install(TARGETS q7-gui-host32 RUNTIME DESTINATION ${GP_INSTALL_HELPERDIR})
install(TARGETS Q7GUI gp_panel_ui LIBRARY DESTINATION ${GP_INSTALL_PANELDIR})
if(GP_INSTALL_SIM)
  install(TARGETS gaugepost-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/gaugepost.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/gaugepost.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${CMAKE_SOURCE_DIR}/packaging/gaugepost.1.in ${CMAKE_BINARY_DIR}/gaugepost.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/gaugepost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(GP_UDEV_DIR udev udevdir)
endif()
if(NOT GP_UDEV_DIR)
  set(GP_UDEV_DIR /usr/lib/udev)
endif()
set(GP_UDEV_RULES ${CMAKE_SOURCE_DIR}/packaging/udev/70-gaugepost.rules)
# The prefix is the one given to cmake --install, known only then.
install(CODE "
  string(REGEX REPLACE \"/+$\" \"\" gp_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(gp_prefix STREQUAL \"/usr\")
    set(gp_udev_dest \"${GP_UDEV_DIR}/rules.d\")
  else()
    set(gp_udev_dest \"\${CMAKE_INSTALL_PREFIX}/${GP_INSTALL_DATADIR}/udev\")
  endif()
  file(INSTALL DESTINATION \"\${gp_udev_dest}\" TYPE FILE FILES \"${GP_UDEV_RULES}\")
")
