# The feed grabber: block patterns of any text over a fixed page, and the
# extraction script's text windows and URL extraction over any text.
quil_fuzzer(NAME fuzz_block_pattern SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_block_pattern.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/block_pattern)
quil_fuzzer(NAME fuzz_grabber_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_grabber_text.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/grabber_text)
