# The page formatter over a 2 MB book: open to the first page, one page on,
# one page back, one page on in two or newspaper columns, 1,000 pages on.
quil_bench(NAME bench_paging SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_paging.cpp
  DEPS quil_page_render quil_layout_tools quil_layout quil_testsupport)
