quil_bench(NAME bench_content_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_content_list.cpp
  DEPS quil_shell quil_testsupport)
