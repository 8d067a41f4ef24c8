# Pictures: a photograph-sized JPEG cover decoded and scaled into the preview pane.
quil_bench(NAME bench_picture SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_picture.cpp
  DEPS quil_platform_image)
