quil_bench(NAME bench_string SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_string.cpp
           DEPS quil_core_text)
