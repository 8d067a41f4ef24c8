# The WordNet dictionary book: its indexes built and the book written.
quil_bench(NAME bench_wordnet_book SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_wordnet_book.cpp
  DEPS quil_testsupport_wordnet_book)
