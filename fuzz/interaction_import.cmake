# Definitions and interactions files of any bytes imported into the
# interaction indexes, which are then written.
quil_fuzzer(NAME fuzz_interaction_import
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_interaction_import.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/interaction_import)
