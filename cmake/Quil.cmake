# Build helpers shared by every folder of the tree.
include_guard(GLOBAL)

set(QUIL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow -Wnon-virtual-dtor)
if(QUIL_TESTS)
  # The test build keeps the tree warning-free.
  list(APPEND QUIL_WARNINGS -Werror)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O2 and above warns of overlapping copies inside the
  # standard library's own string concatenation (a known false positive
  # of its -Wrestrict); the test build, with every warning, keeps it.
  list(APPEND QUIL_WARNINGS -Wno-restrict)
endif()

add_library(quil_options INTERFACE)
target_compile_options(quil_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${QUIL_WARNINGS}>)
target_include_directories(quil_options INTERFACE ${PROJECT_SOURCE_DIR})
# Every unit is compiled with -pthread, as GTK's and GStreamer's flags ask of
# theirs, so that one precompiled header fits all of them (it defines a macro
# the standard headers test).
target_compile_options(quil_options INTERFACE -pthread)
# lld links the large test programs several times faster than the default linker.
target_link_options(quil_options INTERFACE -fuse-ld=lld)
if(QUIL_SANITIZE)
  target_compile_options(quil_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quil_options INTERFACE -fsanitize=address,undefined)
  # The sanitizer build's programs are run by its tests, many times over:
  # position-dependent, they start without relocating the sanitizers'
  # tables of every check (a million entries in the reader).
  target_link_options(quil_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC collects its garbage only once a unit's memory passes 1 GB (the
  # units of this tree stay below it or near it): a tenth less compile time.
  target_compile_options(quil_options INTERFACE
    --param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()
if(QUIL_FUZZ)
  # Coverage for the libraries too, not only the fuzz entry points.
  target_compile_options(quil_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# True when QUIL_ONLY is empty or names this folder, one of its parents or one
# of its children: the folder is configured, built and tested.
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

# Configures the folders of QUIL_FOLDERS in their order, each top-level folder
# once (core, platform and publish add their pieces through quil_add_pieces).
# A partial configure (QUIL_ONLY) takes the folders it names and every folder
# below the highest of them; those it does not name are left out of the
# default build and their tests out of the test list, so only what the named
# folders link gets built. A folder not written yet keeps its place.
function(quil_add_folders)
  set(last -1)
  set(index 0)
  foreach(folder IN LISTS QUIL_FOLDERS)
    quil_folder_enabled(${folder} enabled)
    if(enabled)
      set(last ${index})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  if(last LESS 0)
    message(FATAL_ERROR "QUIL_ONLY (${QUIL_ONLY}) names no folder of QUIL_FOLDERS")
  endif()
  math(EXPR count "${last} + 1")
  list(SUBLIST QUIL_FOLDERS 0 ${count} configured)
  set_property(GLOBAL PROPERTY QUIL_CONFIGURED_FOLDERS ${configured})
  quil_check_listed("${PROJECT_SOURCE_DIR}" "" bench fuzz testsupport)
  set(added "")
  foreach(folder IN LISTS configured)
    string(REGEX REPLACE "/.*" "" top "${folder}")
    if(top IN_LIST added OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${top}/CMakeLists.txt")
      continue()
    endif()
    list(APPEND added ${top})
    quil_folder_enabled(${top} enabled)
    if(enabled)
      add_subdirectory(${top})
    else()
      add_subdirectory(${top} EXCLUDE_FROM_ALL)
    endif()
  endforeach()
endfunction()

# Adds the pieces of the current folder in the order QUIL_FOLDERS gives them
# (those a partial configure takes). Sets <out> to the pieces' folder names.
function(quil_add_pieces out)
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  quil_check_listed("${CMAKE_CURRENT_SOURCE_DIR}" "${here}/" tests)
  get_property(configured GLOBAL PROPERTY QUIL_CONFIGURED_FOLDERS)
  set(pieces "")
  foreach(folder IN LISTS configured)
    if(NOT folder MATCHES "^${here}/" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      continue()
    endif()
    string(REPLACE "${here}/" "" piece "${folder}")
    list(APPEND pieces ${piece})
    quil_folder_enabled(${folder} enabled)
    if(enabled)
      add_subdirectory(${piece})
    else()
      add_subdirectory(${piece} EXCLUDE_FROM_ALL)
    endif()
  endforeach()
  set(${out} ${pieces} PARENT_SCOPE)
endfunction()

# Fails the configure when a sub-folder of dir holding a CMakeLists.txt has no
# place in QUIL_FOLDERS, itself or by its pieces (prefix: dir relative to the
# tree, with a slash; further arguments: sub-folders that are no library).
function(quil_check_listed dir prefix)
  file(GLOB children RELATIVE "${dir}" "${dir}/*/CMakeLists.txt")
  foreach(child IN LISTS children)
    get_filename_component(child "${child}" DIRECTORY)
    set(listed FALSE)
    foreach(folder IN LISTS QUIL_FOLDERS)
      if(folder STREQUAL "${prefix}${child}" OR folder MATCHES "^${prefix}${child}/")
        set(listed TRUE)
      endif()
    endforeach()
    if(NOT listed AND NOT child IN_LIST ARGN)
      message(FATAL_ERROR "${prefix}${child} has a CMakeLists.txt but no place in QUIL_FOLDERS")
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
  quil_library_pch(${Q_NAME})
  if(QUIL_UNITY)
    quil_unity_groups(${Q_NAME} 32)
  endif()
endfunction()

# The libraries share one precompiled header of the standard library headers
# most of their files include: each unit then reads them once, compiled,
# instead of parsing them again (a tenth of the libraries' compile time).
# Only standard headers: a file still needs its own includes for the rest.
# A library built with other flags (test code without optimisation) opts out
# with DISABLE_PRECOMPILE_HEADERS.
function(quil_library_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET quil_library_pch)
    add_library(quil_library_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/library_pch.cpp")
    target_link_libraries(quil_library_pch PRIVATE quil_options)
    target_precompile_headers(quil_library_pch PRIVATE
      <algorithm> <atomic> <cstddef> <cstdint> <cstdlib> <cstring> <functional> <map> <memory>
      <mutex> <new> <string> <string_view> <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM quil_library_pch)
endfunction()

# Test programs are compiled without optimisation (the code under test keeps
# the build's own level; -Og makes test code a third dearer, not cheaper)
# and share one precompiled test-framework header: most of the build's time
# went into optimising and re-parsing test code.
# Under AddressSanitizer test code checks its memory accesses through calls
# rather than inline code: every check stays, there is less code to make.
# Test code leaves out the null and alignment checks of the undefined
# behaviour sanitizer: they are a quarter to a third of a test unit's code
# (eight or so on the temporaries of every assertion), a read through null
# in a test still stops with its stack under AddressSanitizer, and the
# libraries and testsupport keep them for the code under test. Inline and
# template code of a library's headers that a test unit makes is that unit's
# copy, without the two checks, and the linker keeps one copy for the whole
# program, which may be that one: in a test program such code can run
# without them.
# The other checks of test code stop at a trap instruction instead of calling
# the sanitizer's report with the values involved: a quarter less of a test
# unit's time (the call and the data of each check site go). The test
# preset's ASAN_OPTIONS has AddressSanitizer print the stack of the trap, so
# the stop names the function and line; the libraries keep the full report.
# The compiler drops the dynamic type check (vptr) from code that traps: a
# wrong downcast in test code, or in a library header's inline code that a
# test unit made, goes unchecked (a read past the object it was cast from
# still stops under AddressSanitizer); the libraries' own code keeps it.
if(QUIL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUIL_TEST_CODE_OPTIONS -O0 --param=asan-instrumentation-with-call-threshold=0
                             -fno-sanitize=null,alignment -fsanitize-undefined-trap-on-error)
else()
  set(QUIL_TEST_CODE_OPTIONS -O0)
endif()
function(quil_test_build_options target)
  target_compile_options(${target} PRIVATE ${QUIL_TEST_CODE_OPTIONS})
  quil_test_pch(${target})
  if(QUIL_UNITY)
    # Test code is mostly the framework's templates and the headers under
    # test, made again in each unit: sixteen files a group make an eighth
    # less of it than eight, thirty-two a tenth less than sixteen.
    quil_unity_groups(${target} 32)
  endif()
endfunction()

# The test programs' precompiled header, made once for all of them; a target
# using it is compiled with QUIL_TEST_CODE_OPTIONS. The mocking framework
# stays out (no test uses it; a test that does includes it): it made the
# header a third larger, and every unit loads the header whole.
function(quil_test_pch target)
  if(NOT TARGET quil_test_pch)
    add_library(quil_test_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
    target_link_libraries(quil_test_pch PRIVATE quil_options GTest::gtest)
    target_compile_options(quil_test_pch PRIVATE ${QUIL_TEST_CODE_OPTIONS})
    target_precompile_headers(quil_test_pch PRIVATE
      <gtest/gtest.h> <string> <vector> <cstdint> <cstring> <memory> <functional>)
  endif()
  target_precompile_headers(${target} REUSE_FROM quil_test_pch)
  # The header is valid only under the framework's own definitions, which a
  # target that does not link the framework (the fuzz corpus runner) lacks.
  target_compile_options(${target} PRIVATE
    $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
endfunction()

# Compiles the sources of a library or test program a few at a time, each
# group as one unit: the headers, the test framework's templates and the
# inline code the files share are then made once per group instead of once
# per file, which halves the compile time of the tests. A file joins a group
# by a hash of its name, so adding a file leaves the other files where they
# were (until the count of groups, a power of two near one per thirty-two
# files of a library or of a test program, doubles; sixteen made a sixth less
# of a library's compile time than eight, thirty-two a tenth less than
# sixteen). Files in one group share one
# translation unit: two of them that define the same name in an unnamed
# namespace clash; rename one, or build a file alone with
#   set_source_files_properties(tests/x_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in its folder's CMakeLists.txt (configure with -DQUIL_UNITY=OFF to build
# every file alone). QUIL_UNITY_APART lists the files that clash with a
# neighbour for now (most define a helper of the same name as another file's,
# or include two headers that declare one name two ways): they are grouped
# among themselves, apart from the others. QUIL_UNITY_ALONE lists those that
# clash there too, or that bring a whole namespace into the tree's own with
# a using-directive before another file's names, built alone.
set(QUIL_UNITY_APART
  bookfile/tests/database_save_test.cpp
  bookfile/tests/huff_cdic_decoder_test.cpp
  bookfile/tests/palmdoc_tool_test.cpp
  bookfile/tests/pdb_reader_test.cpp
  bookfile/tests/raw_pdb_file_test.cpp
  bookfile/tests/text_file_source_test.cpp
  bookfile/tests/wave_file_test.cpp
  bookfile/text_file_source.cpp
  browser/document_manager.cpp
  browser/forms.cpp
  browser/special_pages.cpp
  browser/tests/frame_annotations_test.cpp
  browser/view_commands.cpp
  browser/window_host_object.cpp
  core/program/tests/registry_test.cpp
  core/thread/tests/threads_locks_test.cpp
  core/util/sha1.cpp
  database/record_set.cpp
  database/search_history.cpp
  database/search_result_set.cpp
  database/tests/index_reading/wordlist_matching_test.cpp
  layout/table_scroll.cpp
  layout/tests/link_action_test.cpp
  layout/tests/mark_drawing_test.cpp
  markup/html_dtd.cpp
  markup/markup_query.cpp
  markup/markup_support.cpp
  markup/style_sheet.cpp
  markup/tests/style_markup_test.cpp
  platform/sys/registry_store.cpp
  platform/ui/list_view.cpp
  platform/ui/scroll_bar.cpp
  publish/compiler/tests/word_rules_test.cpp
  readerctl/lookup_list.cpp
  readerctl/reader_lookups.cpp
  script/tests/script_run_test.cpp
  script/tests/script_stored_test.cpp
  shell/tests/lookup_popup_routes_test.cpp
  shell/tests/now_reading_view_test.cpp
  shell/tests/reader_main_test.cpp
  widgets/tests/scroll_view_test.cpp)
set(QUIL_UNITY_ALONE
  browser/server_page_host.cpp
  shell/book_preview_pane.cpp
  shell/tests/frame_views_test.cpp
  shell/tests/session_links.cpp)
# The count of groups for count files: a power of two, at most 64, with no
# more than per_group files a group where it can.
function(quil_unity_group_count count per_group out)
  set(groups 1)
  while(groups LESS 64)
    math(EXPR each "${count} / ${groups}")
    if(each LESS_EQUAL ${per_group})
      break()
    endif()
    math(EXPR groups "${groups} * 2")
  endwhile()
  set(${out} ${groups} PARENT_SCOPE)
endfunction()

function(quil_unity_groups target files_per_group)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  set(apart_count 0)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
    if(path IN_LIST QUIL_UNITY_APART)
      math(EXPR apart_count "${apart_count} + 1")
    endif()
  endforeach()
  list(LENGTH sources count)
  math(EXPR count "${count} - ${apart_count}")
  quil_unity_group_count(${count} ${files_per_group} groups)
  quil_unity_group_count(${apart_count} ${files_per_group} apart_groups)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
    if(path IN_LIST QUIL_UNITY_ALONE)
      continue()
    endif()
    get_filename_component(name "${source}" NAME)
    string(MD5 hash "${name}")
    string(SUBSTRING "${hash}" 0 6 hash)
    if(path IN_LIST QUIL_UNITY_APART)
      math(EXPR group "0x${hash} % ${apart_groups}")
      set(group "apart_${group}")
    else()
      math(EXPR group "0x${hash} % ${groups}")
    endif()
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${target}_${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A fixture in an unnamed namespace is fine in a source file; the compiler
  # warns of it only where the file is included, as it is in a group's unit.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# True when the current folder's tests are built: tests are on and a partial
# configure names the folder.
function(quil_tests_enabled out)
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  quil_folder_enabled("${here}" enabled)
  if(QUIL_TESTS AND enabled)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# quil_tests(NAME <target> [SOURCES ...] DEPS ... [ENV ...])
# A GoogleTest program whose test cases are each a CTest test of their own,
# named <target>.<suite>.<case>: a failure names its case, and the cases of
# all programs share the cores. The cases are listed from the program once it
# is linked. With no SOURCES, every *.cpp of the folder's tests/ is used.
function(quil_tests)
  quil_tests_enabled(enabled)
  if(NOT enabled)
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
  # A position-dependent program starts without relocating the sanitizers'
  # tables of every check (about a million entries in the larger programs):
  # a third less start-up time for each of its processes, and a smaller file.
  target_link_options(${Q_NAME} PRIVATE -no-pie)
  gtest_discover_tests(${Q_NAME} TEST_PREFIX "${Q_NAME}." EXTRA_ARGS --gtest_brief=1
    NO_PRETTY_TYPES NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  quil_case_properties(${Q_NAME} "${Q_ENV}")
endfunction()

# What the listed cases of a test program take beyond their list, set once
# they are listed (a file CTest reads after the list): the program's
# environment (a list, which the listing's own properties would split) and
# the costs QUIL_TEST_COSTS gives its cases.
function(quil_case_properties program env)
  set(cases "${program}_TESTS")
  set(script "")
  if(env)
    string(APPEND script "  set_tests_properties(\${${cases}} PROPERTIES ENVIRONMENT [==[${env}]==])\n")
  endif()
  list(LENGTH QUIL_TEST_COSTS count)
  foreach(at RANGE 0 ${count} 2)
    if(at EQUAL count)
      break()
    endif()
    list(GET QUIL_TEST_COSTS ${at} name)
    if(name MATCHES "^${program}\\.")
      math(EXPR next "${at} + 1")
      list(GET QUIL_TEST_COSTS ${next} cost)
      string(APPEND script "  list(FIND ${cases} [==[${name}]==] at)\n"
        "  if(NOT at EQUAL -1)\n    set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n  endif()\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${program}_case_properties.cmake")
  file(CONFIGURE OUTPUT "${file}" CONTENT "# Made by quil_tests.\nif(DEFINED ${cases})\n${script}endif()\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# The tests that run longest, with their seconds in a test build on three
# loaded cores (each case a process). A fresh build folder has no timings of
# earlier runs, so without these ctest would start the longest tests last and
# leave them running alone at the end. A test case is named as CTest names it.
set(QUIL_TEST_COSTS
  quil_shell_tests.LargeLibraryInFrame.FiftyThousandEntriesListSwitchSearchAndTakeAnyTitle 12
  quil_services_news_outside_tests.ExtractionOutside.EveryPagesLinksAreThoseOfPythonsParser 11
  quil_services_news_outside_tests.ExtractionOutside.EveryPagesPicturesAreThoseOfPythonsParser 11
  quil_layout_tests.MarkupScannerSkip.SoupsGiveTheFindsOfReadingEveryToken 8
  quil_publish_compiler_outside_tests.EbookOutside.RealTextsReadBackThroughTheReaderPalmPdbAndTxt2pdbdoc 6
  quil_publish_publisher_outside_tests.WordNetBook.TwoHalvesMergedAsSubBooksFindEveryHeadwordInItsBook 15
  quil_publish_publisher_outside_tests.WordNetBook.TheReaderFindsEveryHeadwordFormAndSynonym 16
  quil_readerctl_markup_dictionary_tests.MarkupDictionaryLookups.LemmasShowTheirEntriesFormsTheirBasesOtherWordsNoMatchingEntry 2
  quil_markup_tests.ParserShortcuts.BuildWhatTheGeneralPathBuildsOnTheConformanceSuite 4
  quil_layout_outside_books_tests.OutsideBooks.EveryLetterOnceOnEveryPageHoweverItIsReached 11
  quil_layout_outside_paging_tests.OutsidePaging.ThePagesOfTheManualsPageBothWaysAlike 8
  quil_layout_tests.PageFormatterCache.PagingBackAmongWordsLongerThanALineMeetsThePagesPagingOnMeets 8
  quil_publish_compiler_outside_tests.EbookOutside.HuffmanBooksOfRealTextsReadBackAndPalmPdbReadsTheirTables 15
  quil_publish_publisher_reference_outside_tests.ReferenceBookOutside.TheReaderShowsTheChaptersTextLinksAndPictures 5
  quil_layout_outside_lines_tests.OutsideLines.ThePagesOfTheManualsLoseNoTextAndBreakWhereAllowed 9
  quil_layout_tests.PageFormatterCache.PagingBackAVeryLongWayMeetsThePagesPagingMet 5
  quil_shell_reader_image_display_tests.ReaderImageOnADisplay.APictureLinkShowsThePictureThatZoomsPansAndGoesBack 7
  quil_shell_reader_library_display_tests.ReaderLibraryOnADisplay.CategoriesPropertiesAndDeleteAsAUserDoesThem 6
  quil_publish_compiler_outside_tests.ImageRecordsOutside.RealPicturesBecomeRecordsThatImageMagickReadsBack 11
  quil_publish_publisher_tests.FormsBadInput.ASelectOfAMillionOptionsTheLastSelected 6
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/6 5
  quil_layout_tests.PageFormatterPaging.ThePageBeforeAPageInsideALongWordShowsEveryLetterUpToIt 5
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/4 4
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/1 6
  quil_layout_tests.MarkupScannerSkip.PhrasesAcrossTagsReferencesAndWindowEnds 6
  quil_shell_reader_pane_display_tests.ReaderPaneOnADisplay.ThePaneListsTheBookmarkAndTheNoteAndItsRowGoesBackToThePage 6
  quil_layout_outside_tests.OutsidePages.PassingOverTextGivesTheFindsOfReadingEveryToken 4
  quil_shell_reader_controls_display_tests.ReaderControlsOnADisplay.UnderAWindowManagerTheTopBarIsDrawnWholeAtEveryStart 7
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/0 5
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/5 4
  quil_shell_reader_open_time_display_tests.ReaderOpenTimeOnADisplay.ATenMegabyteBookShowsItsFirstPageInEachLayout 6
  quil_publish_publisher_tests.FormsBadInput.AFormOfAHundredThousandControls 5
  quil_layout_outside_tests.OutsidePages.TheWindowReaderGivesTheTablesTokens 5
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/2 3
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/3 4
  fuzz_script_program 7
  quil_devices_syncplan_tests.SyncPlanTest.PlansOfAnyShapeReadWithoutHarm 4
  quil_devices_tests.SetupInfoTest.DescriptionsOfAnyContentGiveDefaultsOrNothing 2
  quil_shell_tests.ReadingInTheView.AutomaticReadingStopsWhenThePageTakesColumns 3
  quil_shell_reader_note_bubble_display_tests.ReaderBookOnADisplay.ABookmarkMarksThePageANoteOpensItsBubbleAndASecondStartHandsOver 4
  quil_database_index_reading_tests.WordListMatching.LikeEqualsSqlLike 4
  quil_script_tests.PropertyObjects.MembersAreFoundInConstantTime 6
  quil_shell_reader_annotations_display_tests.ReaderAnnotationsOnADisplay.AnnotationsMadeByTheUserOutliveTheProgramInTheBooksFile 5
  quil_shell_reader_book_display_tests.ReaderBookOnADisplay.TheBookNamedOnTheCommandLineReadsAsTheHeadlessDrawingShowsIt 4
  quil_publish_compiler_wordlist_tests.Dictionaries/WordList.ExactAndPrefixSearches/8 4
  quil_publish_package_outside_tests.PluginsBesideTools.TransformsEqualXalanAfterCanonicalisation 6
  quil_script_tests.ScriptEngine.DefaultBoundsLetPageScriptsWorkAndEndRunaways 6
  quil_shell_reader_form_display_tests.ReaderFormOnADisplay.TheFormIsFilledInOnTheScreenAsTheHeadlessDrawingShowsIt 4
  quil_shell_reader_controls_display_tests.ReaderControlsOnADisplay.AfterASearchAClickInThePageGivesItTheKeysAndTheWheel 4
  quil_layout_outside_tests.OutsidePages.WordsEqualTheTextContentOfLibxml2 5
  quil_layout_outside_tests.OutsidePages.PhraseSearchFindsWhatAPlainSearchFinds 5
  quil_layout_tests.MarkupScannerSkip.BooksInEveryTargetGiveTheSameFinds 5
  quil_layout_tests.PageFormatterPaging.APageMadeForAnOffsetStartsAlikeWhateverRecordItReplaysFrom 5
  quil_database_index_reading_tests.WordListMatching.AnagramsEqualSortedLetters 2
  quil_shell_reader_top_bar_display_tests.ReaderTopBarOnADisplay.TheCaptionShowsTheBooksTitleAndPageAndFollowsIt 3
  quil_script_tests.ScriptLoops.GeneratedLoopsEndAsTheGeneralStep 5
  fuzz_script 4)

# Gives the test its cost from QUIL_TEST_COSTS, if it has one there, so that
# a parallel ctest starts it first. Called where the test is added: a test's
# properties can be set only in its own folder.
function(quil_test_cost name)
  list(FIND QUIL_TEST_COSTS ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET QUIL_TEST_COSTS ${at} cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()

# True when every project library of the given deps is configured and, in a
# partial configure, one of them belongs to a folder QUIL_ONLY names: the
# programs of bench/ and fuzz/ follow the folders they exercise.
function(quil_program_wanted out)
  set(wanted FALSE)
  foreach(dep IN LISTS ARGN)
    if(NOT dep MATCHES "^quil_")
      continue()
    endif()
    if(NOT TARGET ${dep})
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
    get_target_property(dir ${dep} SOURCE_DIR)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
    quil_folder_enabled("${rel}" enabled)
    if(enabled)
      set(wanted TRUE)
    endif()
  endforeach()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# quil_fuzzer(NAME <target> SOURCES ... DEPS ... [CORPUS dir] [DEFINITIONS ...])
# With QUIL_FUZZ a libFuzzer program of its own. Otherwise the entry point
# joins the one corpus runner program (fuzz_corpus_runner, made by
# quil_fuzz_runner once every target is registered), which drives it over its
# seed corpus as the test of that name: one link for all targets instead of
# one program each.
function(quil_fuzzer)
  cmake_parse_arguments(Q "" "NAME;CORPUS" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  quil_program_wanted(wanted ${Q_DEPS})
  if(NOT wanted)
    return()
  endif()
  if(QUIL_FUZZ)
    add_executable(${Q_NAME} ${Q_SOURCES})
    target_link_libraries(${Q_NAME} PRIVATE quil_options ${Q_DEPS})
    target_compile_definitions(${Q_NAME} PRIVATE QUIL_LIBFUZZER ${Q_DEFINITIONS})
    target_compile_options(${Q_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${Q_NAME} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  # The entry point takes the target's name, so that many live in one program
  # (the runner's units say so before each entry file).
  set_property(GLOBAL APPEND PROPERTY QUIL_FUZZ_TARGETS ${Q_NAME})
  set_property(GLOBAL PROPERTY QUIL_FUZZ_SOURCES_${Q_NAME} ${Q_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QUIL_FUZZ_DEFINITIONS ${Q_DEFINITIONS})
  set_property(GLOBAL APPEND PROPERTY QUIL_FUZZ_DEPS ${Q_DEPS})
  if(QUIL_TESTS)
    # Every target runs over its seed corpus with the tests; the runner
    # itself fails on a corpus that is missing or empty.
    if(NOT Q_CORPUS)
      message(FATAL_ERROR "${Q_NAME} names no seed corpus")
    endif()
    add_test(NAME ${Q_NAME} COMMAND fuzz_corpus_runner ${Q_NAME} "${Q_CORPUS}")
    quil_test_cost(${Q_NAME})
  endif()
endfunction()

# Fuzz targets whose entry file clashes with another's in one unit (helpers
# of the same name in an unnamed namespace), each built as a unit of its own.
set(QUIL_FUZZ_ALONE fuzz_frame_links)

# Makes the one corpus runner of the registered fuzz targets: their entry
# points, a table of them by name, and the runner's main. The entry files are
# compiled many at a time, each group as one unit that renames each file's
# entry point to its target's before including it (as quil_unity_groups
# groups a library's files: by a hash of the name, at most thirty-two a
# group; the files are small and most of a group's time went into the
# headers they share). The runner is test code: made without optimisation
# over the test programs' precompiled header, as the tests.
function(quil_fuzz_runner)
  get_property(targets GLOBAL PROPERTY QUIL_FUZZ_TARGETS)
  if(QUIL_FUZZ OR NOT targets)
    return()
  endif()
  get_property(definitions GLOBAL PROPERTY QUIL_FUZZ_DEFINITIONS)
  get_property(deps GLOBAL PROPERTY QUIL_FUZZ_DEPS)
  list(REMOVE_DUPLICATES deps)
  list(LENGTH targets count)
  set(alone "")
  foreach(t IN LISTS QUIL_FUZZ_ALONE)
    if(t IN_LIST targets)
      list(APPEND alone ${t})
    endif()
  endforeach()
  list(LENGTH alone alone_count)
  math(EXPR count "${count} - ${alone_count}")
  quil_unity_group_count(${count} 32 groups)
  set(group_files "")
  set(last ${groups})
  foreach(t IN LISTS alone)
    math(EXPR last "${last} + 1")
    set(group_of_${t} ${last})
  endforeach()
  foreach(group RANGE 1 ${last})
    set(unit_${group} "// Made by quil_fuzz_runner: fuzz entry points under their targets' names.\n")
  endforeach()
  foreach(t IN LISTS targets)
    string(MD5 hash "${t}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR group "0x${hash} % ${groups} + 1")
    if(DEFINED group_of_${t})
      set(group ${group_of_${t}})
    endif()
    get_property(entry_sources GLOBAL PROPERTY QUIL_FUZZ_SOURCES_${t})
    foreach(source IN LISTS entry_sources)
      get_filename_component(source "${source}" ABSOLUTE)
      string(APPEND unit_${group} "\n#define LLVMFuzzerTestOneInput quil_fuzz_${t}\n"
        "#include \"${source}\"\n#undef LLVMFuzzerTestOneInput\n")
    endforeach()
  endforeach()
  foreach(group RANGE 1 ${last})
    set(unit_file "${CMAKE_CURRENT_BINARY_DIR}/fuzz_entries_${group}.cpp")
    file(CONFIGURE OUTPUT "${unit_file}" CONTENT "${unit_${group}}" @ONLY)
    list(APPEND group_files "${unit_file}")
  endforeach()
  set(table "// Made by quil_fuzz_runner: the fuzz entry points of this build by name.\n")
  string(APPEND table "#include \"fuzz/fuzz_entries.h\"\n\n")
  foreach(t IN LISTS targets)
    string(APPEND table "extern \"C\" int quil_fuzz_${t}(const uint8_t*, size_t);\n")
  endforeach()
  string(APPEND table "\nconst FuzzEntry FUZZ_ENTRIES[] = {\n")
  foreach(t IN LISTS targets)
    string(APPEND table "    {\"${t}\", quil_fuzz_${t}},\n")
  endforeach()
  string(APPEND table "};\nconst size_t FUZZ_ENTRY_COUNT = sizeof FUZZ_ENTRIES / sizeof FUZZ_ENTRIES[0];\n")
  set(table_file "${CMAKE_CURRENT_BINARY_DIR}/fuzz_entries.cpp")
  file(CONFIGURE OUTPUT "${table_file}" CONTENT "${table}" @ONLY)
  add_executable(fuzz_corpus_runner "${PROJECT_SOURCE_DIR}/fuzz/corpus_runner.cpp" "${table_file}"
    ${group_files})
  target_link_libraries(fuzz_corpus_runner PRIVATE quil_options ${deps})
  target_compile_definitions(fuzz_corpus_runner PRIVATE ${definitions})
  target_compile_options(fuzz_corpus_runner PRIVATE ${QUIL_TEST_CODE_OPTIONS})
  if(QUIL_TESTS)
    quil_test_pch(fuzz_corpus_runner)
  endif()
  target_link_options(fuzz_corpus_runner PRIVATE -no-pie)
  # As in quil_unity_groups: a helper in an unnamed namespace is fine in an
  # entry file; the compiler warns of it only where the file is included.
  target_compile_options(fuzz_corpus_runner PRIVATE -Wno-subobject-linkage)
endfunction()

# quil_bench(NAME <target> SOURCES ... DEPS ... [DEFINITIONS ...])
function(quil_bench)
  cmake_parse_arguments(Q "" "NAME" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  quil_program_wanted(wanted ${Q_DEPS})
  if(NOT wanted)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE quil_options ${Q_DEPS} benchmark::benchmark benchmark::benchmark_main)
  if(Q_DEFINITIONS)
    target_compile_definitions(${Q_NAME} PRIVATE ${Q_DEFINITIONS})
  endif()
endfunction()
