# Plain text read as pages: the plain-text content document to the end, its
# state blocks saved and restored, and arbitrary state blocks.
quil_fuzzer(NAME fuzz_plain_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_plain_text.cpp
  DEPS quil_layout quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/plain_text)
