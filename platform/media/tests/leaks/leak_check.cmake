# Runs the leak check program (PROGRAM) in each of its ways: what system
# libraries keep must pass under the suppressions of the test build, and a
# leak of our own code must still fail and be named.
if(NOT "$ENV{LSAN_OPTIONS}" MATCHES "suppressions=")
  message(FATAL_ERROR "LSAN_OPTIONS names no suppressions file: run the tests with the test preset")
endif()
execute_process(COMMAND "${PROGRAM}" kept RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "what GLib and GStreamer keep was reported (exit ${rc}):\n${out}")
endif()
foreach(way ours ours-in-loop)
  execute_process(COMMAND "${PROGRAM}" ${way} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "LeakSanitizer" OR NOT out MATCHES "leak_on_purpose")
    message(FATAL_ERROR "a leak of our own code (${way}) was not reported (exit ${rc}):\n${out}")
  endif()
endforeach()
message(STATUS "kept allocations suppressed; leaks of our own code reported")
