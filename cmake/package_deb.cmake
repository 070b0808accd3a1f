# The Debian package, from the same install rules as `cmake --install`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrane-loader)
set(CPACK_PACKAGE_VENDOR "VELDRANE firmware loader team")
set(CPACK_PACKAGE_CONTACT "VELDRANE firmware loader team <loader@veldrane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware loader for VELDRANE printers (wizard and command line)")
set(CPACK_PACKAGE_DESCRIPTION
    "Loads firmware packages into VELDRANE printers over their USB serial bridge:\nthe veldrane-loader wizard, the veldrane-flash command line for technicians\nand factory lines, and veldrane-target-sim, a simulated printer.")
# The FHS layout under /usr, whatever prefix a build folder was configured with; the udev
# rule is an absolute destination.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the shared libraries: what the wizard needs to start and look right, so that an
# install without recommendations works. Its templates ask for Arial (Liberation Sans)
# and the port list for Liberation Mono; the X11 platform plugin comes with libqt6gui6
# (a shared library above) and loads libXcursor for the pointer's theme. scripts/check_package_deps.sh checks this against what the
# programs load.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fontconfig, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
                                      ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
                                      ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
