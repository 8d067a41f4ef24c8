# The feed grabber's run: the HTML filter over a 1 MB page of documentation
# markup, and the extraction script's 100-iteration loop over the same page.
quil_bench(NAME bench_grabber_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_grabber_run.cpp
  DEPS quil_services_news)
