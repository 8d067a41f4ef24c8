# Link texts opened in a page frame over a fixture book, with page moves,
# back and forward through the history.
quil_fuzzer(NAME fuzz_frame_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame_links.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/frame_links
  DEFINITIONS QUIL_FRAME_FUZZ_BOOK="${CMAKE_CURRENT_LIST_DIR}/corpus/book/plain_book_v6")
