# Dictionary lookup with inflections over the WordNet dictionary.
quil_bench(NAME bench_dictionary SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_dictionary.cpp DEPS quil_publish_compiler
  quil_testsupport_dictionary)
