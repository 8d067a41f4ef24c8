# Markup parsing, serialising and querying of a large XHTML book, beside
# libxml2 reading the same bytes.
find_package(LibXml2 REQUIRED)
quil_bench(NAME bench_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_markup.cpp
  DEPS quil_markup quil_core LibXml2::LibXml2 DEFINITIONS QUIL_BENCH_LIBXML2=1)
