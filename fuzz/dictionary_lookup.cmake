# Dictionary lookups over tables from bytes: inflection rules, elision,
# compounds, display lines and templates.
quil_fuzzer(NAME fuzz_dictionary_lookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_dictionary_lookup.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/dictionary_lookup)
