# A whole book written from a 20 MB text, PalmDoc-compressed and plain.
quil_bench(NAME bench_ebook_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ebook_write.cpp
  DEPS quil_publish_compiler)
