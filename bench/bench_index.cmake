# Index records: building a million-key index, exact and prefix searches.
quil_bench(NAME bench_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_index.cpp DEPS quil_publish_compiler)
