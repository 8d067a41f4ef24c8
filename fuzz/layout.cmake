# Layout input: book markup tokenised to the end, saved states restored, and
# phrase searches over the same text.
quil_fuzzer(NAME fuzz_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_layout.cpp
  DEPS quil_layout quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/layout)
