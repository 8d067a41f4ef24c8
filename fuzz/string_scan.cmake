quil_fuzzer(NAME fuzz_string_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_string_scan.cpp
            DEPS quil_core_chars CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/string_scan)
