# The source compiler over real HTML pages and over one large body.
quil_bench(NAME bench_source_compiler SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_source_compiler.cpp
  DEPS quil_publish_publisher)
