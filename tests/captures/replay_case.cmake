# One kept capture replayed by a tool that a build cannot run from a C++
# test (solvic.exe under wine): the same standard output (line ends aside,
# which the console of each system writes its own way) and exit status as
# when the capture was recorded.
#
#   cmake -DRUN="wine;solvic.exe" -DCASE=tests/captures/NAME -P replay_case.cmake
file(STRINGS "${CASE}.args" args)
file(READ "${CASE}.out" expected)
file(READ "${CASE}.exit" expectedExit)
string(STRIP "${expectedExit}" expectedExit)
execute_process(COMMAND ${RUN} --replay "${CASE}.jsonl" ${args}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE exitStatus)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT exitStatus STREQUAL expectedExit)
  message(FATAL_ERROR "exit status ${exitStatus}, recorded ${expectedExit}:\n${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the output differs from the recorded one:\n${output}\n--- recorded:\n${expected}")
endif()
if(errors MATCHES "replay")
  message(FATAL_ERROR "the replay did not match to the end:\n${errors}")
endif()
