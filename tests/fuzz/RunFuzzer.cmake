# Runs one fuzz target for a bounded time on a fresh copy of its seeds, so that the source tree is
# never written. A crash, a leak, a sanitizer report or a broken property fails the test, and
# the input that did it is left in WORK_DIR.
# cmake -DFUZZER=<target> -DSEEDS=<seed folder> -DWORK_DIR=<folder> -DSECONDS=<n> -P RunFuzzer.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SEEDS}/ DESTINATION ${WORK_DIR}/corpus)
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
                        -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that did it is in ${WORK_DIR}")
endif()
