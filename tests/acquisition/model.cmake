gp_test(model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_test.cpp
  LIBS gp_acquisition
  LABELS unit worker)
