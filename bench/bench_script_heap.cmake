# The script heap's collection of groups of values that hold only one another.
quil_bench(NAME bench_script_heap SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_script_heap.cpp
  DEPS quil_script)
