# Runs the trap check program (PROGRAM) in each of its ways: undefined
# behaviour in test code stops with a stack naming its line, in a library
# with the sanitizer's full report, and a run without any passes.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/program_check.cmake")
quil_require_env(ASAN_OPTIONS "handle_sigill=1" "does not print the stack of a trap")
quil_run_way("${PROGRAM}" none PASS "the run without undefined behaviour failed")
quil_run_way("${PROGRAM}" test-code FAIL "an overflow in test code did not stop with its line"
             "ILL" "overflow_in_test_code[^\n]*ub_trap_check.cpp:15")
quil_run_way("${PROGRAM}" library FAIL "an overflow in a library did not stop with the sanitizer's report"
             "ub_trap_library.cpp:6:[0-9]+: runtime error: signed integer overflow: 2 \\+ 2147483647")
message(STATUS "test code traps with its line; libraries report in full")
