# Select statements over a small written dictionary: rewriting, compiling,
# building the plan and walking a few of its matches.
quil_fuzzer(NAME fuzz_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_select.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/select)
