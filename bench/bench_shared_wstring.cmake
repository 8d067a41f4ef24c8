quil_bench(NAME bench_shared_wstring SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_shared_wstring.cpp
           DEPS quil_core_chars)
