# The HTML build of a 10 MB file end to end, and book scripts cleaned and
# scanned for their functions.
quil_bench(NAME bench_html_build SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_html_build.cpp
  DEPS quil_publish_publisher)
