quil_bench(NAME bench_containers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_containers.cpp DEPS quil_core_containers)
