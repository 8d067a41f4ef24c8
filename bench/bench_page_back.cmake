# Paging back and to the last page in long books of real text: "Last page"
# with the count unknown, Page Up after jumps, after a long walk and from
# the end.
quil_bench(NAME bench_page_back SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_back.cpp
  DEPS quil_page_render quil_layout_tools quil_layout quil_testsupport)
