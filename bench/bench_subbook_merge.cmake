# Two sub-books of 70,000 headwords each merged into one book's indexes.
quil_bench(NAME bench_subbook_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_subbook_merge.cpp
  DEPS quil_publish_compiler)
