# What `cmake --install` puts beside the program, and the Debian package CPack builds from it:
#   cmake --workflow --preset package      (or, in any build tree: cpack -G DEB)
# The package's dependencies are computed from the installed binary by dpkg-shlibdeps
# (Debian packages dpkg-dev and file), so they follow whatever the build links.
# On Windows: a .zip with readback-demo.exe, readback-lab.exe, the README with its pages and the licence
# (cpack -G ZIP in the build tree).

# The README's pages and pictures go wherever the README goes, in a doc/ folder beside it, so
# that its links work where it is installed.
file(GLOB READBACK_DOC_PAGES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/doc/*.md ${PROJECT_SOURCE_DIR}/doc/*.png ${PROJECT_SOURCE_DIR}/doc/*.svg)

if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
    install(FILES ${READBACK_DOC_PAGES} DESTINATION doc)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME readback-demo)
    set(CPACK_PACKAGE_VENDOR "readback-demo")
    set(CPACK_SYSTEM_NAME windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_STRIP_FILES ON)
    include(CPack)
    return()
endif()

# The name and address in the package's Maintainer field and in its changelog. The default
# names no real person or address: whoever publishes a package sets their own.
set(READBACK_PACKAGE_MAINTAINER "readback-demo maintainers <maintainers@readback-demo.invalid>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")

# Debian installs manual pages and changelogs compressed with gzip -9n: the best compression,
# and neither the file name nor a time stamp in the header, so that two builds give the same
# bytes.
find_program(READBACK_GZIP gzip REQUIRED)
function(readback_install_gzipped source destination)
    execute_process(COMMAND ${READBACK_GZIP} -9n --stdout ${source}
        OUTPUT_FILE ${source}.gz
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
    install(FILES ${source}.gz DESTINATION ${destination})
endfunction()

set(READBACK_DOC_BUILD_DIR ${PROJECT_BINARY_DIR}/doc)

# The manual page carries the project version.
configure_file(${PROJECT_SOURCE_DIR}/doc/readback-demo.1.in ${READBACK_DOC_BUILD_DIR}/readback-demo.1
    @ONLY)
readback_install_gzipped(${READBACK_DOC_BUILD_DIR}/readback-demo.1 ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET readback-lab)
    configure_file(${PROJECT_SOURCE_DIR}/doc/readback-lab.1.in
        ${READBACK_DOC_BUILD_DIR}/readback-lab.1 @ONLY)
    readback_install_gzipped(${READBACK_DOC_BUILD_DIR}/readback-lab.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${READBACK_DOC_BUILD_DIR}/changelog @ONLY)
readback_install_gzipped(${READBACK_DOC_BUILD_DIR}/changelog ${CMAKE_INSTALL_DOCDIR})

# The licence in Debian's machine-readable copyright format: the holders from LICENSE's
# copyright line, and its permission notice as the Expat licence (Debian's name for the MIT
# licence), each line indented by one space and empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE lacks its copyright line or its permission notice")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " license_notice " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" license_notice "${license_notice}")
file(WRITE ${READBACK_DOC_BUILD_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: readback-demo\n"
    "\n"
    "Files: *\n"
    "Copyright: ${copyright_holders}\n"
    "License: Expat\n"
    "${license_notice}\n")
install(FILES ${READBACK_DOC_BUILD_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The installed README is the package user's: what is installed, the manual pages, where the
# source is; the source tree's README is the developer's.
configure_file(${PROJECT_SOURCE_DIR}/doc/README.installed.in ${READBACK_DOC_BUILD_DIR}/README.md
    @ONLY)
install(FILES ${READBACK_DOC_BUILD_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${READBACK_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME readback-demo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME readback-demo)
set(CPACK_PACKAGE_VENDOR "readback-demo")
set(CPACK_PACKAGE_CONTACT "${READBACK_PACKAGE_MAINTAINER}")
# A Debian synopsis stays within 80 columns, which the project description does not.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL demo timing pixel readback, direct or via pack buffers")
# Debian's tools show the long description as it stands, one space before each line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "readback-demo renders a lit, animated mesh into an off-screen framebuffer"
    "every frame, reads the 512x512 image back to the CPU either directly with"
    "glReadPixels or asynchronously through two pixel-pack buffers, brightens"
    "the copy on the CPU and shows both side by side. It prints the driver's"
    "capabilities, a framebuffer report and the transfer and frame rates, so"
    "that the two readback paths can be compared on any OpenGL driver, Mesa's"
    "software rasteriser under Xvfb included. readback-lab, beside it, measures"
    "every readback strategy (direct reads, rings of pack buffers, fences, a"
    "persistent mapping, texture reads) at chosen sizes against a memcpy floor,"
    "checks each one's bytes and writes the results as a table, CSV, JSON and SVG.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Headless runs and converting the screenshot use these; the program itself needs neither.
# readback-lab --platform egl opens libEGL when asked (dlopen), so no Depends names it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb, imagemagick")

# The source package (cpack --config CPackSourceConfig.cmake, or the package_source target)
# holds the tracked tree, not the build trees, results, caches or a screenshot lying beside it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES
    "/\\.git(/|$)" "/\\.cache/" "/build/" "/out/" "/CMakeUserPresets\\.json$" "~$"
    "/screenshot\\.bmp$")

include(CPack)
