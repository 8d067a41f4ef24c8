# Media: GIF and BMP decoding (GIF beside giflib) and the octree quantizer.
find_package(GIF REQUIRED)
quil_bench(NAME bench_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_media.cpp
  DEPS quil_bookfile quil_platform_image quil_testsupport GIF::GIF)
