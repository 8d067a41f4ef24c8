# The ASX playlist the desktop reads for the entries it plays.
quil_fuzzer(NAME fuzz_asx_playlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_asx_playlist.cpp
  DEPS quil_readerctl CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/asx_playlist)
