# Bitmap font files: the font header, glyph-set descriptors and glyph
# records, chosen by size and style, measured and drawn.
quil_fuzzer(NAME fuzz_bitmap_font SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bitmap_font.cpp
  DEPS quil_widgets CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/bitmap_font)
