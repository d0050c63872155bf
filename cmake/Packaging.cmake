# What `cmake --install` puts beside the program, and the Debian package CPack builds from it:
#   cmake --workflow --preset package      (or, in any build tree: cpack -G DEB)
# The package's dependencies are computed from the installed binary by dpkg-shlibdeps
# (Debian packages dpkg-dev and file), so they follow whatever the build links.
if(NOT TARGET readback-demo)
    return()
endif()

# The manual page carries the project version; Debian installs manual pages compressed.
set(READBACK_MAN_PAGE ${PROJECT_BINARY_DIR}/readback-demo.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/readback-demo.1.in ${READBACK_MAN_PAGE} @ONLY)
file(ARCHIVE_CREATE OUTPUT ${READBACK_MAN_PAGE}.gz PATHS ${READBACK_MAN_PAGE}
    FORMAT raw COMPRESSION GZip)
install(FILES ${READBACK_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET readback-lab)
    set(READBACK_LAB_MAN_PAGE ${PROJECT_BINARY_DIR}/readback-lab.1)
    configure_file(${PROJECT_SOURCE_DIR}/doc/readback-lab.1.in ${READBACK_LAB_MAN_PAGE} @ONLY)
    file(ARCHIVE_CREATE OUTPUT ${READBACK_LAB_MAN_PAGE}.gz PATHS ${READBACK_LAB_MAN_PAGE}
        FORMAT raw COMPRESSION GZip)
    install(FILES ${READBACK_LAB_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(READBACK_PACKAGE_MAINTAINER "readback-demo maintainers <maintainers@readback-demo.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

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
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb, imagemagick")

include(CPack)
