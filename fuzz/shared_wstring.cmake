quil_fuzzer(NAME fuzz_shared_wstring SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_shared_wstring.cpp
            DEPS quil_core_chars CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/shared_wstring)
