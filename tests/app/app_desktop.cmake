# The URL opener and the folder dialog against fake desktop programs.
gp_test(app_desktop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update/browser_launcher_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/column/folder_picker_test.cpp
  LIBS gp_app
  LABELS process)
