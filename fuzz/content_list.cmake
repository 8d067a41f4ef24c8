# The content list's XML lists: arbitrary files loaded as a list of items,
# their cells written, sorted by every column and searched.
quil_fuzzer(NAME fuzz_content_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_content_list.cpp
  DEPS quil_shell_lists quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/content_list)
