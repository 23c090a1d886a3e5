# Records a command against the virtual unit, then replays the capture: the
# same standard output and exit status. For a tool run through an emulator.
#
#   cmake -DRUN="wine;solvic.exe" -DCAPTURE=out.jsonl -DARGS="edid;get;tx0" -P record_and_replay.cmake
execute_process(COMMAND ${RUN} --virtual --record "${CAPTURE}" ${ARGS}
                OUTPUT_VARIABLE live ERROR_VARIABLE liveErrors RESULT_VARIABLE liveExit)
execute_process(COMMAND ${RUN} --replay "${CAPTURE}" ${ARGS}
                OUTPUT_VARIABLE replayed ERROR_VARIABLE errors RESULT_VARIABLE replayExit)
if(NOT liveExit EQUAL 0 OR NOT replayExit EQUAL 0)
  message(FATAL_ERROR "exit ${liveExit} live, ${replayExit} replayed:\n${liveErrors}\n${errors}")
endif()
if(NOT live STREQUAL replayed OR live STREQUAL "")
  message(FATAL_ERROR "the replay printed other output:\n${replayed}\n--- live:\n${live}")
endif()
