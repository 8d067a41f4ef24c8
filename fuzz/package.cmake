# Packages: arbitrary package files loaded and read as packages and project
# packages, and judged by the language detector.
quil_fuzzer(NAME fuzz_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_package.cpp
  DEPS quil_publish_package quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/package)
# A package's build: process chains and patterns, step documents and the
# ordering of arbitrary package text.
quil_fuzzer(NAME fuzz_build SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_build.cpp
  DEPS quil_publish_package quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/build)
# The build plugins over arbitrary markup: the transform plugin's step reader
# and the table of contents' heading walk.
quil_fuzzer(NAME fuzz_build_plugins SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_build_plugins.cpp
  DEPS quil_publish_package quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/build_plugins)
