# Child books of any records rewritten as a package build rewrites a copy,
# with and without a new index.
quil_fuzzer(NAME fuzz_child_book
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_child_book.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/child_book)
