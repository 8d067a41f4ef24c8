# Drawing records of annotations: the strokes and points of a hand-drawn
# page, read, shown at several scales and written back.
quil_fuzzer(NAME fuzz_drawing_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_drawing_record.cpp
  DEPS quil_widgets CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/drawing_record)
