# The installer's setup.xml: any text loaded and looked up for devices, its
# entries' files and pictures read, its addresses turned into stored names.
quil_fuzzer(NAME fuzz_setup_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_setup_xml.cpp
  DEPS quil_devices CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/setup_xml)
