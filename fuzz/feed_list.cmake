# News feeds as the feeds view's list: arbitrary files turned into a list
# document, which must then load as a content list.
quil_fuzzer(NAME fuzz_feed_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_feed_list.cpp
  DEPS quil_shell_lists quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/feed_list)
