# Plain text and HTML files: whole-file reading and the block-serving source.
quil_fuzzer(NAME fuzz_text_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_text_file.cpp
  DEPS quil_bookfile CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/text_file)
