# The HTML filter over any text under every set of options: whatever comes
# out holds nothing that could run in the reader.
quil_fuzzer(NAME fuzz_html_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_html_filter.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/html_filter)
# The extraction script's interpreter: a fixed script over any page text.
quil_fuzzer(NAME fuzz_script_interpreter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script_interpreter.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/script_interpreter)
