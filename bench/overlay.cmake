if(GP_BUILD_APP)
  add_executable(overlay_frame_bench ${CMAKE_CURRENT_LIST_DIR}/overlay_frame_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/app/gui_window.cpp ${CMAKE_SOURCE_DIR}/tests/app/pixel_count.cpp)
  target_link_libraries(overlay_frame_bench PRIVATE gp_app benchmark::benchmark_main)
endif()
