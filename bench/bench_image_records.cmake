# A book's photograph turned into its image record.
quil_bench(NAME bench_image_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_image_records.cpp
  DEPS quil_publish_compiler)
