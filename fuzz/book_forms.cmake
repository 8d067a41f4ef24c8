# The forms a book's special table describes: every entry read as a form
# (followed to its form and not) and as a field, as the reader's forms ask.
quil_fuzzer(NAME fuzz_book_forms SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_book_forms.cpp
  DEPS quil_browser quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/book_forms)
