# The page turn on a virtual display (Xvfb): the release reader program
# started on a book, Page Down pressed through the X test extension, and
# what the display draws in its window timed through the damage extension.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUIL_BENCH_X11 IMPORTED_TARGET x11 xtst xdamage)
if(QUIL_BENCH_X11_FOUND)
  quil_bench(NAME bench_page_turn SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_page_turn.cpp
    DEPS quil_shell quil_testsupport
    DEFINITIONS QUIL_READER_PROGRAM="$<TARGET_FILE:reader>")
  if(TARGET bench_page_turn)
    target_link_libraries(bench_page_turn PRIVATE PkgConfig::QUIL_BENCH_X11)
    add_dependencies(bench_page_turn reader)
  endif()
endif()
