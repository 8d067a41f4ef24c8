# The feed grabber: a block pattern applied and its links taken over a 1 MB
# page, extract-url looped through the 10,000 links of a 1 MB page, and
# 10,000 link-description jobs through the grabber's pool.
quil_bench(NAME bench_news_grabber SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_news_grabber.cpp
  DEPS quil_services_news)
