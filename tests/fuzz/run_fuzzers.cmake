# Configures and builds the fuzz project with clang, writes a fresh seed corpus and runs each
# fuzzer for a bounded time. Fails on a build error or on any finding (crash, sanitizer report,
# leak, timeout, out-of-memory).
#   cmake -DCLANGXX=<clang++> -DSOURCE_DIR=<repo> -DBINARY_DIR=<dir> -DGENERATOR=<generator>
#         -DSECONDS=<per fuzzer> -P run_fuzzers.cmake
if(NOT CLANGXX)
    message(FATAL_ERROR "run_fuzzers: clang++ was not found when the build was configured; "
        "install the Debian package clang")
endif()
foreach(var SOURCE_DIR BINARY_DIR GENERATOR SECONDS)
    if(NOT ${var})
        message(FATAL_ERROR "run_fuzzers: ${var} is not set")
    endif()
endforeach()

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "run_fuzzers: ${what} failed (${status})")
    endif()
endfunction()

run_step("configuring the fuzz project"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/fuzz -B ${BINARY_DIR}/build -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DREADBACK_SOURCE_DIR=${SOURCE_DIR})
run_step("building the fuzzers" ${CMAKE_COMMAND} --build ${BINARY_DIR}/build)

set(bmp_corpus ${BINARY_DIR}/corpus/bmp_read)
set(rle_corpus ${BINARY_DIR}/corpus/decode_rle8)
file(REMOVE_RECURSE ${BINARY_DIR}/corpus ${BINARY_DIR}/findings)
file(MAKE_DIRECTORY ${bmp_corpus} ${rle_corpus} ${BINARY_DIR}/findings)
run_step("writing the seed corpus" ${BINARY_DIR}/build/make_seeds ${bmp_corpus} ${rle_corpus})
# The JSON reader's seeds: a results file as the lab writes it, and the corners of the grammar.
set(json_corpus ${BINARY_DIR}/corpus/json_read)
file(MAKE_DIRECTORY ${json_corpus})
file(WRITE ${json_corpus}/results.json "{\"format\": \"readback-lab\", \"schema_version\": 2, "
    "\"environment\": {\"gl_renderer\": \"llvmpipe\", \"gl_version\": \"4.5\"}, "
    "\"results\": [{\"strategy\": \"direct\", \"size\": 512, \"workload\": \"frame\", "
    "\"supported\": true, \"check\": \"pass\", \"fps_median\": 101.5, \"fps_ci_low\": 1e2, "
    "\"fps_ci_high\": -0.5E-3}]}")
file(WRITE ${json_corpus}/strings.json "[\"\\u00e9\\ud83d\\ude00\\n\\\"\", \"caf\u00e9\", null, false, [], {}]")

# The JSON reader is small and fast: half the time finds as much.
math(EXPR json_seconds "(${SECONDS} + 1) / 2")
foreach(pair "fuzz_bmp_read;${bmp_corpus};4096;${SECONDS}"
        "fuzz_decode_rle8;${rle_corpus};2048;${SECONDS}"
        "fuzz_json_read;${json_corpus};4096;${json_seconds}")
    list(GET pair 0 fuzzer)
    list(GET pair 1 corpus)
    list(GET pair 2 max_len)
    list(GET pair 3 seconds)
    message(STATUS "run_fuzzers: ${fuzzer} for ${seconds} s")
    run_step("${fuzzer} (a finding is in ${BINARY_DIR}/findings)"
        ${BINARY_DIR}/build/${fuzzer} -max_total_time=${seconds} -max_len=${max_len}
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix=${BINARY_DIR}/findings/${fuzzer}- ${corpus})
endforeach()
