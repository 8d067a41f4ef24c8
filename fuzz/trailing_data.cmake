# The trailing data of a book's text records, built from any text and any
# boundary and span lists, and read back by the reader's parsers.
quil_fuzzer(NAME fuzz_trailing_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_trailing_data.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/trailing_data)
