# The Debian package: `./dev package` (cpack -G DEB in a build configured for /usr).
set(PACKAGE_MAINTAINER "EGA display programs developers <ega-display-programs@example.org>")

set(DOC_FOLDER ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/package/copyright DESTINATION ${DOC_FOLDER})
configure_file(${PROJECT_SOURCE_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${DOC_FOLDER})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "8 day chart recorder and picture viewer on an emulated EGA screen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A faithful port of two small full-screen DOS display programs and the EGA
display they ran on. recorder draws a circular 8 day recording chart and sweeps
humidity and temperature pen traces round it; viewer reveals a 16-colour plane
picture (a demo picture comes with it); planes makes such pictures from PNG and
JPEG files. The screen is shown in a window at the 4:3 shape of the monitor of
the day, or run headless for tests and scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries opened with dlopen when a display, a recording or a JPEG needs them
# (SDL2 and Xlib beneath it, chafa and sixel, giflib, libpng, libjpeg and libexif):
# dpkg-shlibdeps cannot see them, so they are named here.
set(RUNTIME_MODULE_DEPENDS "libsdl2-2.0-0 (>= 2.0.14), libx11-6, libchafa0 (>= 1.12), libsixel1, libgif7, libpng16-16, libjpeg62-turbo, libexif12")
# The programs' packed relocations (DT_RELR) need glibc 2.36, which dpkg-shlibdeps
# does not see either: it goes by the symbols they take.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${RUNTIME_MODULE_DEPENDS}, libc6 (>= 2.36)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Installed under DESTDIR with the package's own prefix, so that what names an
# installed path at install time (the viewer's desktop entry) names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
