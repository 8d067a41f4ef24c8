# Book navigation: guide, tree, markers, sections and index look-ups over a
# book from bytes.
quil_fuzzer(NAME fuzz_book_navigation SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_book_navigation.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/book_navigation)
