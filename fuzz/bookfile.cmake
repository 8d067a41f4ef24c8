# Book files: the Palm container, record 0 and every text decompression.
quil_fuzzer(NAME fuzz_book SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_book.cpp
  DEPS quil_bookfile CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/book)
