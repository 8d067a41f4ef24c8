# A subscription file of any text: read as a subscription, then used as the
# script of a news book build over a fixed day's data.
quil_fuzzer(NAME fuzz_news_subscription SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_news_subscription.cpp
  DEPS quil_services_news CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/news_subscription)
