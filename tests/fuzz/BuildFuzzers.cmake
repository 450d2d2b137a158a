# Configures and builds the fuzz targets (preset fuzz) in BINARY_DIR, for the test build.
# cmake -DSOURCE_DIR=<project> -DBINARY_DIR=<folder> -P BuildFuzzers.cmake
find_program(clang NAMES clang++)
if(NOT clang)
  message(FATAL_ERROR "clang++ is missing: the fuzz targets need clang and libclang-rt-14-dev (.ci/run installs them)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} --preset fuzz --log-level=WARNING
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target fuzzers --parallel 4
                COMMAND_ERROR_IS_FATAL ANY)
