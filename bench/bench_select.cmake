# Select statements over a 100,000-word dictionary: compiling queries and
# walking LIKE prefix, infix and anagram plans.
quil_bench(NAME bench_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_select.cpp DEPS quil_publish_compiler)
