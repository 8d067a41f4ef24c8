# The XML layer: documents read from outside text, walked, written and
# transformed with a fixed stylesheet, and their parse-error texts.
quil_fuzzer(NAME fuzz_xml_dom SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xml_dom.cpp
            DEPS quil_markup quil_platform_xml quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/xml_dom)
