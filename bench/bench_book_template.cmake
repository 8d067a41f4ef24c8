# The book template: a book source of 30 articles (about 3 KB of filtered
# HTML each) with 20 pictures, a table of contents and anchors rendered,
# and the same built from its data file and compiled into its book.
quil_bench(NAME bench_book_template SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_book_template.cpp
  DEPS quil_services_news quil_testsupport)
