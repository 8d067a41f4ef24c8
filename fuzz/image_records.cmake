# A book's pictures turned into image records.
quil_fuzzer(NAME fuzz_image_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_records.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/image_records)
