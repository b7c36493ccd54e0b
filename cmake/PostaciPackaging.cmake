# Installation and packages. Linux: the two programs in bin, the man page of postaci-send
# (made from its --help and --version by help2man at build time, so it never drifts from
# the program), the desktop entry, the icon (SVG, and PNG rendered from it) and the
# package's documents; CPack makes the Debian package (scripts/package). Windows: the two
# programs in the installation folder and an NSIS installer with a Start-menu shortcut and
# an uninstaller.
include(GNUInstallDirs)
set(POSTACI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(postaci_programs postaci-send)
if(TARGET postaci)
  list(APPEND postaci_programs postaci)
endif()

set(CPACK_PACKAGE_NAME postaci)
set(CPACK_PACKAGE_VENDOR "Postaci developers")
set(CPACK_PACKAGE_CONTACT "Postaci developers <postaci@ornek.com.tr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sends one e-mail at a time through an SMTP server")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PostaciInstallerWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PostaciPackageDebian.cmake)
endif()
include(CPack)
