# Markup parsing, serialising and querying of a large XHTML book, beside
# libxml2 reading the same bytes.
if(TARGET quil_markup)
  find_package(LibXml2)
  quil_bench(NAME bench_markup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_markup.cpp DEPS quil_markup quil_core)
  if(LibXml2_FOUND)
    target_link_libraries(bench_markup PRIVATE LibXml2::LibXml2)
    target_compile_definitions(bench_markup PRIVATE QUIL_BENCH_LIBXML2=1)
  endif()
endif()
