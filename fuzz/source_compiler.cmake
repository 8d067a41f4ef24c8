# Text of any bytes compiled into a publisher's text stream, its
# placeholders resolved and filled.
quil_fuzzer(NAME fuzz_source_compiler SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_source_compiler.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/source_compiler)
