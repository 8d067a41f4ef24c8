# Runs the leak check program (PROGRAM) in each of its ways: what system
# libraries keep must pass under the suppressions of the test build, and a
# leak of our own code must still fail and be named.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/program_check.cmake")
quil_require_env(LSAN_OPTIONS "suppressions=" "names no suppressions file")
quil_run_way("${PROGRAM}" kept PASS "what GLib and GStreamer keep was reported")
foreach(way ours ours-in-loop)
  quil_run_way("${PROGRAM}" ${way} FAIL "a leak of our own code was not reported"
               "LeakSanitizer" "leak_on_purpose")
endforeach()
message(STATUS "kept allocations suppressed; leaks of our own code reported")
