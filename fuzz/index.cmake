# Index tables of books and dictionaries: header, entries, tags, strings.
quil_fuzzer(NAME fuzz_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_index.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/index)
