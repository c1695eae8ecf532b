# The window-set hooks with real child processes (a helper stands in for the
# program).
gp_test(app_window_set_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set/window_set_hooks_test.cpp
  LIBS gp_app
  LABELS process)
target_compile_definitions(app_window_set_test PRIVATE GP_CHILD_RECORDER="$<TARGET_FILE:gp_child_recorder>")
add_dependencies(app_window_set_test gp_child_recorder)

# The saved window set and the restart with the real program under Xvfb.
gp_test(app_window_set_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set/window_set_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS gui process
  # Each test has its own profile folder, so its windows see only its own
  # (instance discovery counts only windows of the same profile folder).
  # A guard against a hang: the waits follow the program, however slow.
  TIMEOUT 900)
target_compile_definitions(app_window_set_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_window_set_process_test gaugepost)

# Saved and restored windows each on its own instrument: whole sets of up to
# ten windows of the real program under Xvfb. Labelled process alone, so the
# sanitizer pass (which runs the app label) does not start them.
set(gp_folder_labels_kept ${GP_FOLDER_LABELS})
set(GP_FOLDER_LABELS "")
gp_test(app_window_set_restore_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set/window_set_restore_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS process
  DRAWS
  # A set of ten on a program that waits out every deadline.
  TIMEOUT 900)
set(GP_FOLDER_LABELS ${gp_folder_labels_kept})
target_compile_definitions(app_window_set_restore_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_window_set_restore_process_test gaugepost)

# A seeded random sequence of user actions (start, start two at once, close,
# Ctrl+N, plug, unplug, move, swap, clicks on an OPEN METER entry and on SAVE
# WINDOW SET) on the real program under Xvfb, checked after each step. Short here; GP_RANDOM_STEPS=N runs a longer
# one, GP_RANDOM_SEED=S repeats one. Labelled process alone, like the restore
# test.
set(gp_folder_labels_kept ${GP_FOLDER_LABELS})
set(GP_FOLDER_LABELS "")
gp_test(app_window_sequence_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set/window_sequence_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS process
  DRAWS
  TIMEOUT 900)
set(GP_FOLDER_LABELS ${gp_folder_labels_kept})
target_compile_definitions(app_window_sequence_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_window_sequence_process_test gaugepost)

# The meter behind an adapter that stays plugged in swapped, under windows
# with their meters and without, automatic and bound, the swapped-out meter's
# window never opened, open, closed or killed: one case a row, each with its
# own home. Labelled process alone, like the restore test.
set(gp_folder_labels_kept ${GP_FOLDER_LABELS})
set(GP_FOLDER_LABELS "")
gp_test(app_meter_swap_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_set/meter_swap_process_test.cpp
  LIBS gp_app gp_sim gp_test_children gp_test_x11
  LABELS process
  DRAWS
  TIMEOUT 900)
set(GP_FOLDER_LABELS ${gp_folder_labels_kept})
target_compile_definitions(app_meter_swap_process_test PRIVATE GP_GAUGEPOST_EXE="$<TARGET_FILE:gaugepost>")
add_dependencies(app_meter_swap_process_test gaugepost)
