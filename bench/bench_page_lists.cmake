# Page lists: paging forward through a list of 200,000 rows, and a select of
# 10,000 rows opening its pop-up.
quil_bench(NAME bench_page_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_lists.cpp
  DEPS quil_browser quil_testsupport)
