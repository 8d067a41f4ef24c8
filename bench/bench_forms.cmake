# A page of 500 form controls laid out and painted, and a character typed
# into a long text field.
quil_bench(NAME bench_forms SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_forms.cpp
  DEPS quil_browser quil_page_render quil_layout quil_testsupport)
