# The sync plan: a plan of 1,000 entries opened, one file added, saved.
quil_bench(NAME bench_sync_plan SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sync_plan.cpp
  DEPS quil_devices_syncplan)
