# Three subscriptions of 30 articles each from a loopback server (the
# grabber's test server) answering every request after 50 ms.
quil_bench(NAME bench_grabber_subscriptions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_grabber_subscriptions.cpp
  DEPS quil_services_news quil_testsupport_net)
if(TARGET bench_grabber_subscriptions)
  target_compile_definitions(bench_grabber_subscriptions PRIVATE
    QUIL_NEWS_SERVER="${PROJECT_SOURCE_DIR}/services/news/tests/loopback/grabber_server.py")
endif()
