# The speech plug-ins the media tests load: a complete one and one that
# lacks an entry point, each in a folder of its own under the build tree.
quil_tests_enabled(with_tests)
if(with_tests)
  find_package(Threads REQUIRED)
  foreach(kind full partial)
    set(lib quilplugin_text_to_speech_${kind})
    add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/tts_test_plugin.c)
    target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} PRIVATE Threads::Threads)
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME quilplugin_text_to_speech
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tts_${kind})
    add_dependencies(quil_bookfile_media_tests ${lib})
  endforeach()
  target_compile_definitions(quilplugin_text_to_speech_partial PRIVATE TTS_OMIT_READ_MODE)
  target_compile_definitions(quil_bookfile_media_tests PRIVATE
    QUIL_TTS_PLUGIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
