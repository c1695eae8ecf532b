# The installed layout (GNUInstallDirs): only the program in bin/; the panel
# host in libexec/gaugepost/, the panel libraries in lib/gaugepost/q7-gui/,
# the pictures in share/gaugepost/. The program finds each relative to its
# own folder (common/install_layout.h), so the prefix can change at install
# time. The build tree keeps everything in bin/, the libraries in bin/q7-gui/.
include(GNUInstallDirs)

set(GP_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/gaugepost)
set(GP_INSTALL_PANELDIR ${CMAKE_INSTALL_LIBDIR}/gaugepost/q7-gui)
set(GP_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/gaugepost)

# gp_install_relative(<out> <from> <to>): the path from one install folder to
# another; relative folders are taken under any one prefix.
function(gp_install_relative out from to)
  foreach(v from to)
    if(IS_ABSOLUTE "${${v}}")
      set(${v}_full "${${v}}")
    else()
      set(${v}_full "/prefix/${${v}}")
    endif()
  endforeach()
  file(RELATIVE_PATH rel "${from_full}" "${to_full}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

gp_install_relative(GP_BIN_TO_DATA ${CMAKE_INSTALL_BINDIR} ${GP_INSTALL_DATADIR})
gp_install_relative(GP_BIN_TO_PANEL ${CMAKE_INSTALL_BINDIR} ${GP_INSTALL_PANELDIR})
gp_install_relative(GP_BIN_TO_HELPERS ${CMAKE_INSTALL_BINDIR} ${GP_INSTALL_HELPERDIR})
gp_install_relative(GP_HELPERS_TO_PANEL ${GP_INSTALL_HELPERDIR} ${GP_INSTALL_PANELDIR})
