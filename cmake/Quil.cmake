# Build helpers shared by every folder of the tree.
include_guard(GLOBAL)

set(QUIL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wnon-virtual-dtor)
if(QUIL_TESTS)
  # The test build keeps the tree warning-free.
  list(APPEND QUIL_WARNINGS -Werror)
endif()

add_library(quil_options INTERFACE)
target_compile_options(quil_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${QUIL_WARNINGS}>)
target_include_directories(quil_options INTERFACE ${PROJECT_SOURCE_DIR})
# lld links the large test programs several times faster than the default linker.
target_link_options(quil_options INTERFACE -fuse-ld=lld)
if(QUIL_SANITIZE)
  target_compile_options(quil_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quil_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUIL_FUZZ)
  # Coverage for the libraries too, not only the fuzz entry points.
  target_compile_options(quil_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# True when QUIL_ONLY is empty or names this folder, one of its parents or one
# of its children.
function(quil_folder_enabled rel out)
  if(QUIL_ONLY STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(entry IN LISTS QUIL_ONLY)
    string(FIND "${rel}/" "${entry}/" a)
    string(FIND "${entry}/" "${rel}/" b)
    if(a EQUAL 0 OR b EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds a top-level folder when it exists, holds a CMakeLists.txt and is enabled.
function(quil_add_folder rel)
  if(EXISTS "${PROJECT_SOURCE_DIR}/${rel}/CMakeLists.txt")
    quil_folder_enabled(${rel} on)
    if(on)
      add_subdirectory(${rel})
    endif()
  endif()
endfunction()

# Adds every enabled sub-folder (with its own CMakeLists.txt) of the current
# source folder, in name order.
function(quil_add_subfolders)
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(child STREQUAL "tests")
      continue()
    endif()
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      quil_folder_enabled("${here}/${child}" on)
      if(on)
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# quil_library(NAME <target> [SOURCES ...] [DEPS ...] [SYSTEM_DEPS ...])
# A static library. With no SOURCES, every *.cpp and *.c of the folder is used.
function(quil_library)
  cmake_parse_arguments(Q "" "NAME" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  if(NOT Q_SOURCES)
    file(GLOB Q_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  if(NOT Q_SOURCES)
    # A library whose sources are not written yet still configures.
    set(Q_SOURCES "${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}_empty.cpp")
    file(WRITE "${Q_SOURCES}" "")
  endif()
  add_library(${Q_NAME} STATIC ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PUBLIC quil_options ${Q_DEPS} PRIVATE ${Q_SYSTEM_DEPS})
endfunction()

# Test programs are compiled without optimisation (the code under test keeps
# the build's own level) and share one precompiled test-framework header:
# most of the build's time went into optimising and re-parsing test code.
function(quil_test_build_options target)
  if(NOT TARGET quil_test_pch)
    add_library(quil_test_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
    target_link_libraries(quil_test_pch PRIVATE quil_options GTest::gtest GTest::gmock)
    target_compile_options(quil_test_pch PRIVATE -O0)
    target_precompile_headers(quil_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <cstdint> <cstring> <memory> <functional>)
  endif()
  target_compile_options(${target} PRIVATE -O0)
  target_precompile_headers(${target} REUSE_FROM quil_test_pch)
endfunction()

# quil_tests(NAME <target> [SOURCES ...] DEPS ... [ENV ...])
# A GoogleTest program registered with CTest as one test. With no SOURCES,
# every *.cpp of the folder's tests/ is used.
function(quil_tests)
  if(NOT QUIL_TESTS)
    return()
  endif()
  cmake_parse_arguments(Q "" "NAME" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT Q_SOURCES)
    file(GLOB Q_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  endif()
  if(NOT Q_SOURCES)
    return()
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE quil_options ${Q_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  quil_test_build_options(${Q_NAME})
  add_test(NAME ${Q_NAME} COMMAND ${Q_NAME} --gtest_brief=1)
  set_tests_properties(${Q_NAME} PROPERTIES TIMEOUT 600)
  if(Q_ENV)
    set_tests_properties(${Q_NAME} PROPERTIES ENVIRONMENT "${Q_ENV}")
  endif()
endfunction()

# quil_fuzzer(NAME <target> SOURCES ... DEPS ... [CORPUS dir])
# With QUIL_FUZZ a libFuzzer program; otherwise the same entry point is driven
# over the seed corpus by a small runner and registered as a test.
function(quil_fuzzer)
  cmake_parse_arguments(Q "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE quil_options ${Q_DEPS})
  if(QUIL_FUZZ)
    target_compile_options(${Q_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${Q_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${Q_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz/corpus_runner.cpp")
    if(QUIL_TESTS AND Q_CORPUS)
      add_test(NAME ${Q_NAME} COMMAND ${Q_NAME} "${Q_CORPUS}")
    endif()
  endif()
endfunction()

# quil_bench(NAME <target> SOURCES ... DEPS ...)
function(quil_bench)
  cmake_parse_arguments(Q "" "NAME" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE quil_options ${Q_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
