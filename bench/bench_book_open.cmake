# A 3 MB book opened to its first page: as a plain-text PalmDoc document
# and as a markup book.
find_package(ZLIB REQUIRED)
quil_bench(NAME bench_book_open SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_book_open.cpp
  ${PROJECT_SOURCE_DIR}/layout/tests/outside/outside_sets.cpp
  DEPS quil_page_render quil_layout_tools quil_layout quil_testsupport ZLIB::ZLIB)
