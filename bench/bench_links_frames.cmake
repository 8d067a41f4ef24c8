# Link fixups, the record packer and the interaction import at book sizes.
quil_bench(NAME bench_links_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_links_frames.cpp
  DEPS quil_publish_publisher)
