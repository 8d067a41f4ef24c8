# For the check scripts that run a program in several ways (cmake -P):
#   quil_require_env(VAR PATTERN WHAT)
# stops unless the environment variable VAR matches PATTERN (the test
# preset's setting the check relies on, WHAT saying which);
#   quil_run_way(PROGRAM WAY PASS|FAIL WHAT [PATTERN ...])
# runs PROGRAM with the argument WAY and stops with WHAT and the output
# unless it passed (PASS) or failed (FAIL) and its output matches each
# PATTERN.
function(quil_require_env var pattern what)
  if(NOT "$ENV{${var}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${var} ${what}: run the tests with the test preset")
  endif()
endfunction()

function(quil_run_way program way expect what)
  execute_process(COMMAND "${program}" ${way} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  set(ok TRUE)
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    set(ok FALSE)
  elseif(expect STREQUAL "FAIL" AND rc EQUAL 0)
    set(ok FALSE)
  endif()
  foreach(pattern IN LISTS ARGN)
    if(NOT out MATCHES "${pattern}")
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok)
    message(FATAL_ERROR "${what} (${way}, exit ${rc}):\n${out}")
  endif()
endfunction()
