# The saved open-element stack of a page view, restored with its styles
# resolved again from the records.
quil_fuzzer(NAME fuzz_style_stack SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_style_stack.cpp
  DEPS quil_layout quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/style_stack)
