# Dictionary markup of any bytes compiled with an index builder and its
# indexes built.
quil_fuzzer(NAME fuzz_dictionary_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_dictionary_markup.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/dictionary_markup)
