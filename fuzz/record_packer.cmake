# Frame trees and sections of any shape packed into FDST, FLIS and FCIS
# records, which must decode back into what was given.
quil_fuzzer(NAME fuzz_record_packer SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_packer.cpp
  ${PROJECT_SOURCE_DIR}/testsupport/frame_records.cpp
  DEPS quil_publish_compiler CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/record_packer)
