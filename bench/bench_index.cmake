# Index records: building a million-key index, exact and prefix searches.
if(TARGET quil_database)
  quil_bench(NAME bench_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_index.cpp DEPS quil_database)
endif()
