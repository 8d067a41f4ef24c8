# Saved places of page lists and select states as history and annotation
# files keep them: a list panel's "LIST" record and a select's state text.
quil_fuzzer(NAME fuzz_list_states SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_list_states.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/list_states)
