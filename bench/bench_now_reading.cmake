quil_bench(NAME bench_now_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_now_reading.cpp
  DEPS quil_shell quil_testsupport)
