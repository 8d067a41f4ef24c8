# Markup: one target per group of parser modes, the path compiler, style
# sheets and attribute values.
foreach(group xml html template probe tokens query style attribute)
  quil_fuzzer(NAME fuzz_markup_${group} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_markup_${group}.cpp
              DEPS quil_markup quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/markup_${group})
endforeach()
