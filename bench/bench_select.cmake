# Select statements over a 100,000-word dictionary: compiling queries and
# walking LIKE prefix, infix and anagram plans.
if(TARGET quil_database)
  quil_bench(NAME bench_select SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_select.cpp DEPS quil_database)
endif()
