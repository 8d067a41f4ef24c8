# Forms of book markup: every form element of arbitrary markup made into its
# form's controls, the forms submitted, reset, saved and read back.
quil_fuzzer(NAME fuzz_form_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_form_markup.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/form_markup)
