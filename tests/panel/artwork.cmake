# Packed images, fonts, the GBK glyph set and the text tables of the panel's
# generated artwork, and the image, text and number drawing on the canvas.
# The sanitizer pass runs them (decoder, panel).
gp_test(panel_artwork_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packed_images_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/glyph_set_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/auto_range_format_test.cpp
  LIBS gp_panel
  LABELS "unit;decoder")

gp_test(panel_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_drawing_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/text_drawing_test.cpp
  LIBS gp_panel gp_panel_testkit
  LABELS "unit;panel"
  PROPERTIES ENVIRONMENT "GP_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
