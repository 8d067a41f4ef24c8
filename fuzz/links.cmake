# Link texts from books and pages: parsed, resolved against a book folder and
# composed back.
quil_fuzzer(NAME fuzz_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_links.cpp
  DEPS quil_bookfile quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/links)
