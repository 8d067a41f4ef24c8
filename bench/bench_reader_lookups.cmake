# The reader's lookup of a selected word over the WordNet dictionary.
quil_bench(NAME bench_reader_lookups SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_reader_lookups.cpp
  DEPS quil_readerctl quil_publish_compiler quil_testsupport_dictionary)
