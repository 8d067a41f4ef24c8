# Markup parsing, serialising and querying of a large XHTML book, beside
# libxml2 and pugixml reading the same bytes, and the peak memory of each on
# 10 MB of nested elements, flat elements and attributes.
find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
quil_bench(NAME bench_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_markup.cpp
  DEPS quil_markup quil_core LibXml2::LibXml2 pugixml::pugixml
  DEFINITIONS QUIL_BENCH_LIBXML2=1 QUIL_BENCH_PUGIXML=1)
