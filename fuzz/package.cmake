# Packages: arbitrary package files loaded and read as packages and project
# packages, and judged by the language detector.
quil_fuzzer(NAME fuzz_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_package.cpp
  DEPS quil_publish_package quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/package)
