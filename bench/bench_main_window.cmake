quil_bench(NAME bench_main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_main_window.cpp
  DEPS quil_shell quil_testsupport)
