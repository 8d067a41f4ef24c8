quil_bench(NAME bench_library_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library_view.cpp
  DEPS quil_shell quil_testsupport)
