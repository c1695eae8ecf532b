# Every outside library, found once; targets below link the imported names.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(sdbus-c++ REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Freetype REQUIRED)

find_path(RWQ_INCLUDE_DIR readerwriterqueue/readerwriterqueue.h REQUIRED)
add_library(gp_rwq INTERFACE)
target_include_directories(gp_rwq SYSTEM INTERFACE ${RWQ_INCLUDE_DIR})

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(gp_stb INTERFACE)
target_include_directories(gp_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
# Debian's libstb-dev: the compiled stb implementations (image, image write).
find_library(GP_STB_LIBRARY stb REQUIRED)

find_path(LZO_INCLUDE_DIR lzo/lzo1x.h REQUIRED)
find_library(LZO_LIBRARY lzo2 REQUIRED)
add_library(gp_lzo INTERFACE)
target_include_directories(gp_lzo SYSTEM INTERFACE ${LZO_INCLUDE_DIR})
target_link_libraries(gp_lzo INTERFACE ${LZO_LIBRARY})

if(GP_BUILD_APP)
  find_package(glfw3 REQUIRED)
  find_package(OpenGL REQUIRED)
  find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  find_library(IMGUI_LIBRARY imgui REQUIRED)
  # Debian ships the GLFW and OpenGL 3 backend sources as examples.
  find_path(IMGUI_BACKEND_SRC_DIR imgui_impl_glfw.cpp
    HINTS /usr/share/doc/libimgui-dev/examples/backends
    DOC "Folder of Dear ImGui's backend sources (imgui_impl_glfw.cpp, imgui_impl_opengl3.cpp)"
    REQUIRED)
endif()

if(GP_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GP_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
