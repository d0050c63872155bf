# Makes the .zip package of a Windows build tree with CPack and checks what it holds:
#   cmake -DCPACK=<cpack> -DBINARY_DIR=<build tree> -DWORK_DIR=<scratch> -P check_zip.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G ZIP --config ${BINARY_DIR}/CPackConfig.cmake
                    -B ${WORK_DIR}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB archives ${WORK_DIR}/*.zip)
list(LENGTH archives count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .zip in ${WORK_DIR}, found: ${archives}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archives} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${archives}")
endif()
string(PREPEND listing "\n")
string(APPEND listing "\n")
# The README's links lead to its pages in doc/; the licence goes with the program.
foreach(member readback-demo.exe readback-lab.exe README.md LICENSE doc/running.md doc/windows.md doc/readback-demo.png)
    if(NOT listing MATCHES "[\n/]${member}\n")
        message(SEND_ERROR "${archives} lacks ${member}:\n${listing}")
    endif()
endforeach()
message(STATUS "${archives}:\n${listing}")
