# Huffman/dictionary compression of 10 MB of English text, its size beside
# PalmDoc's, and the reader decoding what it wrote beside zstd.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUIL_BENCH_HUFF_ZSTD REQUIRED IMPORTED_TARGET libzstd)
quil_bench(NAME bench_huff_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_huff_compress.cpp
  DEPS quil_publish_compiler quil_testsupport PkgConfig::QUIL_BENCH_HUFF_ZSTD)
