# PNG icons and resource pictures.
quil_fuzzer(NAME fuzz_png SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_png.cpp
  DEPS quil_platform_gfx CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/png)
