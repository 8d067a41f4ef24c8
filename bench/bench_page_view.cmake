quil_bench(NAME bench_page_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_view.cpp
  DEPS quil_layout)
