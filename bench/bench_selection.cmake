quil_bench(NAME bench_selection SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_selection.cpp
  DEPS quil_layout)
