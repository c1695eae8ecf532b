if(GP_BUILD_APP)
  add_executable(overlay_frame_bench ${CMAKE_CURRENT_LIST_DIR}/overlay_frame_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/app/gui_window.cpp)
  target_link_libraries(overlay_frame_bench PRIVATE gp_app gp_sim benchmark::benchmark_main)
  target_compile_definitions(overlay_frame_bench PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
  add_dependencies(overlay_frame_bench gaugepost gp_icons)
endif()
