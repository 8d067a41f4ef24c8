# The sync plan: any file text opened, walked, changed, saved and read back.
quil_fuzzer(NAME fuzz_sync_plan SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sync_plan.cpp
  DEPS quil_devices_syncplan CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/sync_plan)
