# Content document tokenising beside libxml2's HTML push parser, phrase
# search with the document scanners, and a book laid into lines.
find_package(LibXml2 REQUIRED)
quil_bench(NAME bench_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_layout.cpp
  DEPS quil_layout_tools quil_layout quil_testsupport LibXml2::LibXml2)
