quil_bench(NAME bench_page_drawing SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_drawing.cpp
  DEPS quil_layout)
