# Link texts opened and located through the document manager and its
# factory over a fixture library folder.
quil_fuzzer(NAME fuzz_document_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_document_links.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/document_links
  DEFINITIONS QUIL_DOCUMENT_FUZZ_BOOK="${CMAKE_CURRENT_LIST_DIR}/corpus/book/plain_book_v6")
