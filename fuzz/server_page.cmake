# Server pages: arbitrary page text translated, compiled and run with the
# step budget on, its output read through the page's document source.
quil_fuzzer(NAME fuzz_server_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_server_page.cpp
  DEPS quil_browser quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/server_page)
