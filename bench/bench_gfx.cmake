quil_bench(NAME bench_gfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gfx.cpp
  DEPS quil_widgets)
