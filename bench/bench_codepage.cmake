# Code-page conversion speed: own codecs beside iconv.
quil_bench(NAME bench_codepage SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_codepage.cpp
  DEPS quil_core_text quil_platform_text)
