# Object database: filling, writing and loading a large .ebase stream.
quil_bench(NAME bench_objectdb SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_objectdb.cpp DEPS quil_database)
