# The pieces of layout_column (its command line, the opening of a book or
# HTML file), which the outside checks share, and their tests.
quil_library(NAME quil_layout_tools SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/column_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_options.cpp
  DEPS quil_layout)
quil_tests(NAME quil_layout_tools_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/layout_column_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/outside/content_words.cpp
  DEPS quil_layout_tools quil_testsupport)
