# Pictures of the picture layer: GIF, JPEG, PNG and BMP decoding, each over
# its type's seeds.
foreach(name gif jpeg png bmp)
  quil_fuzzer(NAME fuzz_picture_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_picture_${name}.cpp
    DEPS quil_platform_image CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
endforeach()
