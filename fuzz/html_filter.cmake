# The HTML filter over any text under every set of options: whatever comes
# out holds nothing that could run in the reader.
quil_fuzzer(NAME fuzz_html_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_html_filter.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/html_filter)
