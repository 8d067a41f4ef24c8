# Script text cleaned and scanned for functions as book scripts are, and
# cleaned in raw mode as server-page code blocks are.
quil_fuzzer(NAME fuzz_script_clean SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script_clean.cpp
  DEPS quil_publish_publisher CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/script_clean)
