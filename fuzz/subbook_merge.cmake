# Sub-books of any bytes merged into a book's index builder, and a real
# sub-book damaged at the places the input names.
quil_fuzzer(NAME fuzz_subbook_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_subbook_merge.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/subbook_merge)
