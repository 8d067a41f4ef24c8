# Bitmap-face text: glyph runs into the 8-bit target, and whole lines
# through the drawing context's staging bitmap.
quil_bench(NAME bench_bitmap_font SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bitmap_font.cpp
  DEPS quil_widgets quil_testsupport)
