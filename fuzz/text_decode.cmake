quil_fuzzer(NAME fuzz_text_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_text_decode.cpp
            DEPS quil_core_text CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/text_decode)
