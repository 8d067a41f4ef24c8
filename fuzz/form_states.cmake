# Saved form states as annotation files keep them: the combined block of a
# page's forms read back, applied to forms of their names and written again.
quil_fuzzer(NAME fuzz_form_states SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_form_states.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/form_states)
