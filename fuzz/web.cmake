# The web services: replies of the store service read as the jobs read them
# (errors, token, covers), and URLs joined, split and turned into file names.
quil_fuzzer(NAME fuzz_web_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_web_reply.cpp
  DEPS quil_services quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/web_reply)
quil_fuzzer(NAME fuzz_web_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_web_url.cpp
  DEPS quil_services quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/web_url)
