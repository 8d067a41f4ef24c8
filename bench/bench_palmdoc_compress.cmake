# PalmDoc compression of a 20 MB text beside txt2pdbdoc.
quil_bench(NAME bench_palmdoc_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_palmdoc_compress.cpp
  DEPS quil_publish_compiler)
