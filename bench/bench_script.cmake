# Script engine against the reference interpreters mujs and duktape.
find_library(QUIL_BENCH_MUJS NAMES mujs)
find_library(QUIL_BENCH_DUKTAPE NAMES duktape)
if(QUIL_BENCH_MUJS AND QUIL_BENCH_DUKTAPE)
  quil_bench(NAME bench_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_script.cpp
             DEPS quil_script ${QUIL_BENCH_MUJS} ${QUIL_BENCH_DUKTAPE} m)
endif()
