# Library scans: a cold scan of 10,000 books and a rescan of them unchanged.
quil_bench(NAME bench_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp
  DEPS quil_services quil_testsupport)
