# Script engine: arbitrary text compiled and run within the run bounds, and
# stored programs loaded from arbitrary bytes.
quil_fuzzer(NAME fuzz_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script.cpp
            DEPS quil_script CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/script)
quil_fuzzer(NAME fuzz_script_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script_program.cpp
            DEPS quil_script CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/script_program)
