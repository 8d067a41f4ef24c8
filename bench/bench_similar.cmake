# Dictionary searches: similar words, LIKE prefix and infix patterns over a
# 100,000-word dictionary with its similar-word index; the lookup's similar
# words of real misspellings beside GNU Aspell and Hunspell.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
find_library(ASPELL_LIBRARY aspell REQUIRED)
quil_bench(NAME bench_similar SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_similar.cpp DEPS quil_publish_compiler quil_testsupport
  PkgConfig::HUNSPELL ${ASPELL_LIBRARY})
