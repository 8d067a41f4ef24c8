# Select statements over a small written dictionary: rewriting, compiling,
# building the plan and walking a few of its matches.
if(TARGET quil_database)
  quil_fuzzer(NAME fuzz_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_select.cpp
    DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/select)
endif()
