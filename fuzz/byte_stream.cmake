quil_fuzzer(NAME fuzz_byte_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_byte_stream.cpp
            DEPS quil_core_containers CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/byte_stream)
