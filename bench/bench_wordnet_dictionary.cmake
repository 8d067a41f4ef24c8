# WordNet's nouns and verbs compiled from dictionary markup by the package
# build, and the reader's lookups in the book.
quil_bench(NAME bench_wordnet_dictionary SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_wordnet_dictionary.cpp
  DEPS quil_testsupport_wordnet_book quil_readerctl quil_database)
