# The build plugins: a 5 MB XML document through a simple stylesheet, a table
# of contents over 200 documents with two levels, and audio conversion.
quil_bench(NAME bench_build_plugins SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_build_plugins.cpp
  DEPS quil_publish_package quil_core)
