# Layout input: book markup tokenised to the end, saved states restored,
# phrase searches over the same text, and the text laid into columns.
quil_fuzzer(NAME fuzz_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_layout.cpp
  DEPS quil_layout_tools quil_layout quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/layout)
