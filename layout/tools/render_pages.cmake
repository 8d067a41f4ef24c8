# render_pages, the command that writes a document's pages as PNG files, and
# the page renderer behind it (also used by the reference-page tests and the
# paging benchmark).
quil_library(NAME quil_page_render SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/page_renderer.cpp
  DEPS quil_layout_tools quil_layout)
add_executable(render_pages ${CMAKE_CURRENT_LIST_DIR}/render_pages.cpp)
target_link_libraries(render_pages PRIVATE quil_options quil_page_render)
quil_tests(NAME quil_render_pages_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/render_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/format_corpora_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/reference_pages_test.cpp
  DEPS quil_page_render quil_testsupport)
if(TARGET quil_render_pages_tests)
  target_compile_definitions(quil_render_pages_tests PRIVATE
    QUIL_FUZZ_CORPORA="${PROJECT_SOURCE_DIR}/fuzz/corpus"
    QUIL_REFERENCE_PAGES="${PROJECT_SOURCE_DIR}/layout/tests/reference_pages")
endif()
