# readback-lab.exe under Wine over Mesa, as a Windows user runs it:
#   cmake -DEMULATOR=<wine-run.sh> -DLAB=<readback-lab.exe> -DWORK_DIR=<scratch> -P check_lab.cmake
# every strategy runs in both workloads and passes its check, or is listed as unsupported by the
# name of what is missing, with the same rows in the table, the CSV and --list; the Vulkan ones
# through Wine's own vulkan-1.dll on the host's lavapipe, every one of them supported but the
# memory kind the device lacks. So does a run through the late driver (--hostile), which says
# so. A hidden extension and the Vulkan loader taken away (Wine's builtin disabled) make their
# strategies unsupported by name, vulkan-1.dll named, while the rest still pass and the status
# stays 0; a platform the build lacks and an output that cannot be written end with status 2,
# one line, nothing written.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_lab out_status out_stdout out_stderr)
    execute_process(COMMAND ${EMULATOR} ${LAB} ${ARGN}
        WORKING_DIRECTORY ${WORK_DIR}
        RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
        TIMEOUT 240)
    # The Windows C runtime ends its text lines with CR LF.
    string(REPLACE "\r" "" stdout "${stdout}")
    string(REPLACE "\r" "" stderr "${stderr}")
    set(${out_status} "${status}" PARENT_SCOPE)
    set(${out_stdout} "${stdout}" PARENT_SCOPE)
    set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

# Checks the rows of one run's CSV: a supported strategy passed, an unsupported one names what
# is missing; the table says the same. Sets <unsupported> to the names of the unsupported ones.
function(check_rows csv table unsupported)
    file(STRINGS ${csv} rows)
    # The comment lines before the header say where and how it ran.
    list(FILTER rows EXCLUDE REGEX "^#")
    list(POP_FRONT rows header)
    if(NOT header MATCHES "^strategy,api,size,workload,supported,missing,check,")
        message(SEND_ERROR "unexpected CSV header: ${header}")
    endif()
    list(LENGTH rows count)
    if(count EQUAL 0)
        message(SEND_ERROR "no result rows in ${csv}")
    endif()
    set(names "")
    foreach(row IN LISTS rows)
        if(row MATCHES "^([a-z0-9-]+),(gl|vulkan),([0-9]+),[a-z-]+,true,,pass,")
            set(name ${CMAKE_MATCH_1})
            if(NOT table MATCHES "\n +${CMAKE_MATCH_3}  ${name}[ *=]+${CMAKE_MATCH_2} +pass ")
                message(SEND_ERROR "${name} passes in the CSV, not in the table:\n${table}")
            endif()
        # What is missing is quoted where it holds a comma (and then holds no quote).
        elseif(row MATCHES "^([a-z0-9-]+),(gl|vulkan),([0-9]+),[a-z-]+,false,(\"[^\"]+\"|[^,\"]+),")
            set(name ${CMAKE_MATCH_1})
            set(api ${CMAKE_MATCH_2})
            string(REGEX REPLACE "^\"(.*)\"$" "\\1" missing "${CMAKE_MATCH_4}")
            list(APPEND names ${name})
            # Found as text: what is missing may hold parentheses.
            string(FIND "${table}" "unsupported: missing ${missing}" at)
            if(at EQUAL -1 OR NOT table MATCHES "${name}[ *=]+${api} +unsupported: missing ")
                message(SEND_ERROR "${name} is not unsupported by name in the table:\n${table}")
            endif()
        else()
            message(SEND_ERROR "a strategy neither passed nor was unsupported by name: ${row}")
        endif()
    endforeach()
    set(${unsupported} "${names}" PARENT_SCOPE)
endfunction()

run_lab(status list list_err --list)
if(NOT status EQUAL 0 OR NOT list MATCHES "^Platform: wgl, WGL window\n")
    message(FATAL_ERROR "--list: status ${status}\n${list}${list_err}")
endif()
if(NOT list MATCHES "\nVulkan device 0: llvmpipe [^\n]*\\(used\\)\n")
    message(SEND_ERROR "--list shows no Vulkan device through Wine's loader:\n${list}")
endif()

foreach(workload frame read)
    run_lab(status table err --workload ${workload} --sizes 256 --frames 6 --warmup 2
        --repeats 1 --csv ${workload}.csv --json ${workload}.json)
    if(NOT status EQUAL 0)
        message(SEND_ERROR "--workload ${workload}: status ${status}\n${table}${err}")
        continue()
    endif()
    if(NOT table MATCHES "workload ${workload}, .*\nPlatform: wgl, WGL window\n")
        message(SEND_ERROR "the table does not say where it ran:\n${table}")
    endif()
    file(READ ${WORK_DIR}/${workload}.json json)
    if(NOT json MATCHES "\"platform\": \"wgl\"" OR json MATCHES "\r")
        message(SEND_ERROR "the JSON lacks the platform or has CR LF line ends")
    endif()
    check_rows(${WORK_DIR}/${workload}.csv "${table}" unsupported)
    # What --list calls unsupported is what the run reports unsupported, by name.
    foreach(name IN LISTS unsupported)
        if(NOT list MATCHES "\n${name} +unsupported  missing ")
            message(SEND_ERROR "${name} is unsupported in the run, not in --list:\n${list}")
        endif()
    endforeach()
    # The Vulkan rows ran (and check_rows saw them pass); only the memory and the second queue
    # lavapipe lacks are unsupported.
    set(vulkan_unsupported ${unsupported})
    list(FILTER vulkan_unsupported INCLUDE REGEX "^vk-")
    if(NOT vulkan_unsupported STREQUAL "vk-uncached;vk-transfer" OR
       NOT table MATCHES "\n +256  vk-copy[ *=]+vulkan +pass ")
        message(SEND_ERROR "Vulkan rows unsupported under Wine: ${vulkan_unsupported}\n${table}")
    endif()
    message(STATUS "--workload ${workload}: unsupported under Wine: ${unsupported}")
endforeach()

# Through the late driver: every strategy still passes, and the run says it was one.
run_lab(status table err --hostile --workload read --sizes 256 --frames 6 --warmup 2 --repeats 1
    --csv hostile.csv)
if(NOT status EQUAL 0 OR NOT table MATCHES "\nPlatform: wgl, WGL window, late driver ")
    message(SEND_ERROR "--hostile: status ${status}\n${table}${err}")
else()
    check_rows(${WORK_DIR}/hostile.csv "${table}" unsupported)
endif()

# A hidden extension and no Vulkan loader, in one run: the strategies that need them are
# unsupported by name, the others still pass, and the status is the same for both kinds.
set(ENV{MESA_EXTENSION_OVERRIDE} "-GL_ARB_sync")
set(overrides "$ENV{WINEDLLOVERRIDES}")
if(overrides STREQUAL "")
    set(overrides "mscoree,mshtml=")  # tools/windows/wine-env.sh's own
endif()
set(ENV{WINEDLLOVERRIDES} "${overrides};vulkan-1=d")
set(no_loader "no Vulkan loader \\(vulkan-1.dll: [^\n]+\\)")
run_lab(status list err --list)
if(NOT status EQUAL 0 OR NOT list MATCHES "\nVulkan: none, missing ${no_loader}\n"
   OR NOT list MATCHES "\nvk-copy +unsupported  missing ${no_loader}\n"
   OR NOT list MATCHES "\npbo-fence +unsupported  missing GL_ARB_sync\n")
    message(SEND_ERROR "--list without the loader: status ${status}\n${list}${err}")
endif()
run_lab(status table err --strategies direct,pbo-2,pbo-fence,vk-copy --sizes 256 --frames 4
    --warmup 1 --repeats 1 --csv hidden.csv)
unset(ENV{MESA_EXTENSION_OVERRIDE})
string(REGEX REPLACE ";vulkan-1=d$" "" overrides "$ENV{WINEDLLOVERRIDES}")
set(ENV{WINEDLLOVERRIDES} "${overrides}")
if(NOT status EQUAL 0)
    message(SEND_ERROR "hidden GL_ARB_sync, no loader: status ${status}\n${table}${err}")
else()
    check_rows(${WORK_DIR}/hidden.csv "${table}" unsupported)
    if(NOT unsupported STREQUAL "pbo-fence;vk-copy"
       OR NOT table MATCHES "pbo-fence +gl +unsupported: missing GL_ARB_sync"
       OR NOT table MATCHES "vk-copy +vulkan +unsupported: missing ${no_loader}\n")
        message(SEND_ERROR "hidden GL_ARB_sync, no loader: unsupported ${unsupported}\n${table}")
    endif()
endif()

# Refusals: status 2, one line on standard error, nothing on standard output, no file.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(refused "--platform;egl" "--platform;glx" "--device;0" "--json;no-such-directory/lab.json")
    run_lab(status out err ${refused} --frames 2 --csv lab.csv)
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines line_count)
    file(GLOB written ${WORK_DIR}/*)
    if(NOT status EQUAL 2 OR NOT line_count EQUAL 1 OR NOT err MATCHES "^readback-lab: "
       OR NOT out STREQUAL "" OR written)
        message(SEND_ERROR "${refused}: status ${status}, stdout '${out}', stderr '${err}', "
            "files ${written}")
    endif()
    # A device alone is refused for itself, not for a platform the user never named.
    if(refused STREQUAL "--device;0" AND (NOT err MATCHES "--device" OR err MATCHES "--platform"))
        message(SEND_ERROR "--device 0: the refusal names what was not typed: '${err}'")
    endif()
endforeach()
