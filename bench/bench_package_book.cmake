# A whole OEB package built into one book, end to end, over python3-doc's
# HTML pages.
quil_bench(NAME bench_package_book SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_package_book.cpp
  DEPS quil_publish_publisher)
