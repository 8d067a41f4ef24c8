# The object database (.ebase record 0 or a whole Palm file) and the log
# database's records.
quil_fuzzer(NAME fuzz_ebase SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ebase.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ebase)
quil_fuzzer(NAME fuzz_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_log.cpp
  DEPS quil_database CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/log)
