# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, which std::thread
# needs), and runs the cross-built programs, tests included, through Wine:
#   cmake --preset windows      (tools/setup.sh --for windows first: the packages and the static freeglut it needs)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(READBACK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${READBACK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${READBACK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${READBACK_MINGW_TRIPLET}-windres)
# Without the cross compiler CMake would only say that it cannot find it: say what installs it.
find_program(READBACK_MINGW_CXX ${CMAKE_CXX_COMPILER})
if(NOT READBACK_MINGW_CXX)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} (mingw-w64) is not installed: run "
        "'bash tools/setup.sh --for windows' first, which installs it and Wine and builds "
        "freeglut for Windows.")
endif()

# Headers and libraries come from the mingw-w64 sysroot and the prefixes named in
# CMAKE_PREFIX_PATH (the freeglut build, which the windows preset names); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${READBACK_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# tools/windows/wine-run.sh gives every run the build tree's own Wine prefix.
get_filename_component(READBACK_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${READBACK_SOURCE_ROOT}/tools/windows/wine-run.sh)
