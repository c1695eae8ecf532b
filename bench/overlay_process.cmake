# The whole-process benchmark: gaugepost and two bare ImGui windows (the old
# anchor and the fair one) as child processes, their swaps counted by a
# preloaded probe.
if(GP_BUILD_APP)
  add_library(gp_swap_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/swap_probe.cpp)
  target_include_directories(gp_swap_probe PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(gp_swap_probe PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(gp_swap_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

  add_executable(bare_imgui_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  # Debian's libimgui.a takes the rectangle packer from libstb.
  target_include_directories(bare_imgui_window PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bare_imgui_window PRIVATE gp_imgui_backends ${IMGUI_LIBRARY} ${GP_STB_LIBRARY})

  # The overlay's plot layer and reading texts, nothing else of it.
  add_executable(fair_imgui_window ${CMAKE_CURRENT_LIST_DIR}/fair_window.cpp
    ${CMAKE_SOURCE_DIR}/app/graph/plot.cpp ${CMAKE_SOURCE_DIR}/app/readout/measurement_format.cpp)
  target_include_directories(fair_imgui_window PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fair_imgui_window PRIVATE gp_imgui_backends ${IMGUI_LIBRARY} ${GP_STB_LIBRARY})

  add_executable(overlay_process_bench ${CMAKE_CURRENT_LIST_DIR}/overlay_process_bench.cpp)
  target_include_directories(overlay_process_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(overlay_process_bench PRIVATE gp_app gp_sim gp_platform glfw)
  target_compile_definitions(overlay_process_bench PRIVATE
    GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>"
    GP_BARE_WINDOW_EXE="$<TARGET_FILE:bare_imgui_window>"
    GP_FAIR_WINDOW_EXE="$<TARGET_FILE:fair_imgui_window>"
    GP_SWAP_PROBE_LIB="$<TARGET_FILE:gp_swap_probe>")
  add_dependencies(overlay_process_bench gaugepost gp_icons bare_imgui_window fair_imgui_window gp_swap_probe)
endif()
