# Server pages of any bytes through the book build's pass: directive, code
# blocks, comments across blocks, the page written and its program stored.
quil_fuzzer(NAME fuzz_page_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_page_pass.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/page_pass)
