# gp_folder_library(<name> [SUBDIRS ...] [DEPS ...]): one static library from
# every .cpp in the calling folder and in the sub-folders named (other
# sub-folders excluded), public include root at the source top.
function(gp_folder_library name)
  cmake_parse_arguments(A "" "" "SUBDIRS;DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS A_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  else()
    # A folder without sources yet still offers its target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
  endif()
endfunction()

# gp_test_code(<target>): compile options of test code. Tests need line
# tables for their stack traces, not locals, and no optimisation: both
# more than halve the compile time of a GoogleTest file (GCC 12's -O1 and up
# also warn falsely on inlined std::string copies there). The code under test
# keeps the build's own options.
function(gp_test_code target)
  target_compile_options(${target} PRIVATE -g1 -O0)
endfunction()

# gp_test_pixel_code(<target>): test helpers that go over every pixel of each
# frame or capture a test polls, optimised: without it they take more of the
# cores than the program under test.
function(gp_test_pixel_code target)
  target_compile_options(${target} PRIVATE -g1 -O2)
endfunction()

# gp_panel_pixel_code(<target>): the panel's drawing, which goes over every
# pixel of its screen for each frame. In the sanitizer builds (Debug) it is
# compiled with -O1, which keeps every sanitizer check and the line tables:
# unoptimised, its calls of one-line accessors took three quarters of the
# CPU of that pass's tests that do not draw.
function(gp_panel_pixel_code target)
  if(GP_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
endfunction()

# gp_test(<name> SOURCES ... LIBS ... LABELS ... [DRAWS] [TIMEOUT s] [PROPERTIES ...])
# One GoogleTest executable; every test in it carries the labels, and those
# its folder gives (GP_FOLDER_LABELS, set by tests/CMakeLists.txt). A test
# that draws (label gui, or DRAWS: it runs windows of the program) takes one
# slot of the "display" resource, so a ctest run given a resource spec
# (scripts/test: as many slots as build jobs) runs no more of them at once
# than the machine has cores; the others fill the remaining test jobs.
function(gp_test name)
  cmake_parse_arguments(A "DRAWS" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  list(APPEND A_LABELS ${GP_FOLDER_LABELS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} gp_testkit GTest::gtest GTest::gmock GTest::gtest_main)
  gp_test_code(${name})
  if(GP_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM ${GP_TEST_PCH})
  endif()
  foreach(label IN LISTS A_LABELS)
    set_property(GLOBAL APPEND PROPERTY GP_TESTS_LABELLED_${label} ${name})
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
  # gtest_discover_tests splits list-valued properties, so the labels are set
  # by a script that ctest reads after the discovered list.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(extra "")
  if(A_DRAWS OR "gui" IN_LIST A_LABELS)
    set(extra " RESOURCE_GROUPS display:1")
  endif()
  set(env_changes "")
  if(GP_TEST_PRELOAD)
    add_dependencies(${name} gp_cpu_confine)
    list(APPEND env_changes "LD_PRELOAD=path_list_prepend:${GP_TEST_PRELOAD}")
  endif()
  # The window tests run without leak checks: Mesa's GL driver is unloaded
  # before LeakSanitizer looks, so what it keeps until exit has no module to
  # be told apart by. (A later flag in ASAN_OPTIONS wins.)
  if(GP_SANITIZE MATCHES "address" AND "gui" IN_LIST A_LABELS)
    list(APPEND env_changes "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  if(env_changes)
    string(APPEND extra " ENVIRONMENT_MODIFICATION \"${env_changes}\"")
  endif()
  # A test's cost (tests/test_costs.cmake, read by ctest first) lets ctest
  # start the long ones first, also in a fresh build folder with no timings
  # of its own.
  file(WRITE ${label_script}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\"${extra})\n"
    "  foreach(t IN LISTS ${name}_TESTS)\n"
    "    string(REGEX REPLACE \" .*\" \"\" key \"\${t}\")\n"
    "    if(DEFINED GP_COST_\${key})\n"
    "      set_tests_properties(\"\${t}\" PROPERTIES COST \${GP_COST_\${key}})\n"
    "    endif()\n"
    "  endforeach()\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# gp_no_undefined(<shared library>): every symbol must resolve at link time.
# Not under a sanitizer: clang links a sanitizer's runtime only into
# programs, so a library's runtime symbols come from the program loading it.
function(gp_no_undefined target)
  if(NOT GP_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# gp_link_panel_ui(<program>): the program links the shared panel window
# layer and finds it, and libQ7GUI.so beside it, in q7-gui/ next to itself
# (rpath $ORIGIN/q7-gui), as the build tree lays them out. The installed
# panel host gets its own run path (panel_host/CMakeLists.txt).
function(gp_link_panel_ui target)
  target_link_libraries(${target} PRIVATE gp_panel_ui)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/q7-gui")
endfunction()

# gp_fuzz_target(<name> SOURCES ... [LIBS ...]): one libFuzzer executable
# fuzz_<name> (clang, -DGP_FUZZ=ON) with ASan and UBSan; scripts/test runs
# every fuzz_* target with its seeds from tests/fuzz/corpus/<name>.
function(gp_fuzz_target name)
  if(NOT GP_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(A_LIBS)
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  endif()
endfunction()
