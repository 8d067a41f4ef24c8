# A server page that lists 1,000 rows of a query over a dictionary: from
# the link to the laid-out first page.
quil_bench(NAME bench_server_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_server_page.cpp
  DEPS quil_browser quil_publish_compiler)
