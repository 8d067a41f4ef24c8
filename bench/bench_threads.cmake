quil_bench(NAME bench_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_threads.cpp
  DEPS quil_core_thread)
