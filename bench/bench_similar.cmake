# Dictionary searches: similar words, LIKE prefix and infix patterns over a
# 100,000-word dictionary with its similar-word index.
quil_bench(NAME bench_similar SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_similar.cpp DEPS quil_publish_compiler quil_testsupport)
