# A popup of matches measured and painted, an entry preview added up to the
# area budget, and the selection moved round the items, with real fonts.
quil_bench(NAME bench_rich_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_rich_list.cpp
  DEPS quil_browser)
