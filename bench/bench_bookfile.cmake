# Book-file decoding and opening speed.
quil_bench(NAME bench_bookfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bookfile.cpp
  DEPS quil_bookfile quil_testsupport)
