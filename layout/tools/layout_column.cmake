# layout_column and its pieces (its command line, the opening of a book or
# HTML file, the column laid out area after area, the lines read back from
# the flow), which the outside checks and the layout benchmark share.
quil_library(NAME quil_layout_tools SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/column_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_tool.cpp
  DEPS quil_layout)
add_executable(layout_column ${CMAKE_CURRENT_LIST_DIR}/layout_column.cpp)
target_link_libraries(layout_column PRIVATE quil_options quil_layout_tools)
quil_tests(NAME quil_layout_tools_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/layout_column_test.cpp
  DEPS quil_layout_tools quil_layout_outside_support quil_testsupport)
