# RIFF WAVE files: chunks, format block and samples, read and appended to.
quil_fuzzer(NAME fuzz_wave SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_wave.cpp
  DEPS quil_bookfile CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/wave)
