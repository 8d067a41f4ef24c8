# Packages: a large package loaded, looked up and saved; the language of
# real texts.
quil_bench(NAME bench_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_package.cpp
  DEPS quil_publish_package quil_core)
