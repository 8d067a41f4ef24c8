quil_bench(NAME bench_viewer SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_viewer.cpp
  DEPS quil_browser quil_testsupport)
