# Forms and frames of a page as the source compiler reads them.
quil_bench(NAME bench_page_structure SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_structure.cpp
  DEPS quil_publish_publisher)
