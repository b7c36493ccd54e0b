# The Windows installer: postaci.exe and postaci-send.exe in the installation folder
# (C:\Program Files\Postaci), a Start-menu shortcut to the window and an uninstaller, made
# by CPack's NSIS generator (Debian's makensis runs on Linux). Included by
# PostaciPackaging.cmake. The programs link their runtimes statically, so no DLL goes along.
install(TARGETS ${postaci_programs} RUNTIME DESTINATION .)

set(CPACK_GENERATOR NSIS)
# The installer speaks Turkish (English as the second language): CPack takes its script
# template from cmake/nsis.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
set(CPACK_PACKAGE_FILE_NAME postaci-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Postaci)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Postaci)
set(CPACK_NSIS_PACKAGE_NAME Postaci)
set(CPACK_NSIS_DISPLAY_NAME "Postaci ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME postaci.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for the 64-bit programs (makensis's amd64 stubs; the generator puts
# these lines at the top of its script): it runs where the programs run, also under a
# 64-bit-only Wine.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The Start-menu shortcut "Postaci" (in the folder "Postaci") opens the window.
if(TARGET postaci)
  set(CPACK_PACKAGE_EXECUTABLES postaci Postaci)
endif()

# The envelope as the installer's and uninstaller's icon (ImageMagick makes the .ico from
# the SVG at configure time; without it NSIS keeps its own icon).
find_program(POSTACI_MAGICK convert)
if(POSTACI_MAGICK)
  set(installer_icon ${PROJECT_BINARY_DIR}/packaging/postaci.ico)
  execute_process(COMMAND ${POSTACI_MAGICK} -background none ${PROJECT_SOURCE_DIR}/packaging/postaci.svg
                          -define icon:auto-resize=256,48,32,16 ${installer_icon}
                  RESULT_VARIABLE icon_result ERROR_QUIET)
  if(icon_result EQUAL 0)
    set(CPACK_NSIS_MUI_ICON ${installer_icon})
    set(CPACK_NSIS_MUI_UNIICON ${installer_icon})
  endif()
endif()
