# Images and audio: GIF and BMP decoding and the Ogg Vorbis stream.
foreach(name gif bmp ogg)
  quil_fuzzer(NAME fuzz_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
    DEPS quil_bookfile CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
endforeach()
