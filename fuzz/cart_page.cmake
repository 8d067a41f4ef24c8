# The cart page of arbitrary cart texts, read back through the book and
# markup readers: its links stay its own and every item shows as text.
quil_fuzzer(NAME fuzz_cart_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cart_page.cpp
  DEPS quil_readerctl quil_layout quil_core CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/cart_page)
