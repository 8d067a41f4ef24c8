# Word-form rules as a book carries them, and the pattern and similar-word
# searches over a dictionary with its similar-word index.
quil_fuzzer(NAME fuzz_word_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_word_rules.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/word_rules)
quil_fuzzer(NAME fuzz_similar SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_similar.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/similar)
