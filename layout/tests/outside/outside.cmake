# The outside checks: the content document against libxml2's HTML parser
# and the document scanners against a plain search over Debian's HTML
# manuals; the line layout over the same pages and long plain texts, its
# breaks against libunibreak (the reference of the Unicode line breaking
# algorithm, used by these tests only).
find_package(LibXml2 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNIBREAK REQUIRED IMPORTED_TARGET libunibreak)
# The text sets and the content's words, compiled once for every program
# that reads them (the tool tests too).
quil_tests_enabled(outside_enabled)
if(NOT outside_enabled)
  return()
endif()
add_library(quil_layout_outside_support OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/outside_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_words.cpp)
target_link_libraries(quil_layout_outside_support
  PUBLIC quil_options quil_layout quil_testsupport ZLIB::ZLIB PRIVATE GTest::gtest)
quil_test_build_options(quil_layout_outside_support)
set(outside_support quil_layout_outside_support)
quil_tests(NAME quil_layout_outside_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/outside_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outside_selection_test.cpp
  DEPS ${outside_support} quil_layout quil_testsupport LibXml2::LibXml2 ZLIB::ZLIB)
quil_tests(NAME quil_layout_outside_paging_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/outside_paging_test.cpp
  DEPS ${outside_support} quil_layout_tools quil_layout quil_testsupport ZLIB::ZLIB)
quil_tests(NAME quil_layout_outside_lines_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/outside_lines_test.cpp ${CMAKE_CURRENT_LIST_DIR}/bad_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/break_oracle.cpp ${CMAKE_CURRENT_LIST_DIR}/line_checks.cpp
  DEPS ${outside_support} quil_layout_tools quil_layout quil_testsupport PkgConfig::UNIBREAK ZLIB::ZLIB)
# Whole books of real text (PalmDoc books by txt2pdbdoc, markup books) paged
# both ways and by jumps at several page and text sizes.
quil_tests(NAME quil_layout_outside_books_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/outside_books_test.cpp ${CMAKE_CURRENT_LIST_DIR}/outside_books.cpp
  DEPS ${outside_support} quil_page_render quil_layout_tools quil_layout quil_testsupport ZLIB::ZLIB)
