# Packed images, fonts, the GBK glyph set and the text tables of the panel's
# generated artwork; the unpacker also runs under the sanitizers (decoder).
gp_test(panel_artwork_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packed_images_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/glyph_set_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/auto_range_format_test.cpp
  LIBS gp_panel
  LABELS "unit;decoder")
