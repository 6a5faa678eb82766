# A Debian package of the installed programs: `cpack -G DEB` in the build tree. The shipped
# halvix and halvix-sample with its service unit go in (what `cmake --install` installs); the
# driven test build never does. The unit is installed, not enabled.
set(CPACK_PACKAGE_NAME "halvix-app")
set(CPACK_PACKAGE_VENDOR "halvix")
set(CPACK_PACKAGE_CONTACT "you")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "One window that shows processor load, memory and every running process of this machine, sampled every 2 seconds.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "halvix")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# The web view, the toolkit and the HTTP server by name and version; dpkg-shlibdeps adds every
# other library the executables link, with the versions this build needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libwebkit2gtk-4.1-0 (>= 2.40), libgtk-3-0, libbrotli1, libmicrohttpd12 (>= 0.9.73), libgnutls30, libcrypt1, zlib1g")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
