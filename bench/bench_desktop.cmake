# Desktop integration: the silent registration at a start, and on a private
# display a page's external call to its owner and back and the META report
# of a page with 500 META elements.
quil_bench(NAME bench_desktop SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_desktop.cpp
  DEPS quil_shell quil_platform_web_webkit)
