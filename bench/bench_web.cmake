# The web connector on loopback: a 200 MB body streamed into its file,
# 100 small GETs from 8 threads on one connector, and how soon a cancel ends
# a request.
quil_bench(NAME bench_web SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_web.cpp
  DEPS quil_services quil_testsupport_net)
