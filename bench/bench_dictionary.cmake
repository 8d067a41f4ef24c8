# Dictionary lookup with inflections over the WordNet dictionary.
if(TARGET quil_database)
  quil_bench(NAME bench_dictionary SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_dictionary.cpp DEPS quil_database)
  target_include_directories(bench_dictionary PRIVATE ${PROJECT_SOURCE_DIR})
endif()
