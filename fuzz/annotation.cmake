# Annotation files and the global parameter file: records, bookmarks,
# linked texts, growth of old records and the display preferences.
quil_fuzzer(NAME fuzz_annotation SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_annotation.cpp
  DEPS quil_bookfile CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/annotation)
