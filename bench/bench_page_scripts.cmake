quil_bench(NAME bench_page_scripts SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_scripts.cpp
  DEPS quil_layout)
