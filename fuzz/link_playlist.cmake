# The audio link playlist's "link|name;" text.
quil_fuzzer(NAME fuzz_link_playlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_link_playlist.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/link_playlist)
