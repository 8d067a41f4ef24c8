# A fixed book template rendered over any data text: whatever comes out
# holds nothing that could run in the reader unless the data marks it as
# raw text.
quil_fuzzer(NAME fuzz_book_template SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_book_template.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/book_template)
