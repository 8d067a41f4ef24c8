# A package's build of 2,000 steps: collecting and ordering, and a run with
# everything up to date.
quil_bench(NAME bench_package_build SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_package_build.cpp
  DEPS quil_publish_package quil_core)
