# Book-file decoding and opening speed, with lz4 and zstd decoding the same
# records beside the decoders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUIL_BENCH_LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(QUIL_BENCH_ZSTD REQUIRED IMPORTED_TARGET libzstd)
quil_bench(NAME bench_bookfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_bookfile.cpp
  DEPS quil_bookfile quil_testsupport PkgConfig::QUIL_BENCH_LZ4 PkgConfig::QUIL_BENCH_ZSTD)
