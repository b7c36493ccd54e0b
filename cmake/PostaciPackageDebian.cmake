# The Debian package: files under /usr and CPack's DEB generator (included by
# PostaciPackaging.cmake).
install(TARGETS ${postaci_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(package_build_dir ${PROJECT_BINARY_DIR}/packaging)
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/postaci)
find_program(POSTACI_GZIP gzip REQUIRED)

# gzip -9n: the compression Debian asks of man pages and changelogs, without a time stamp.
function(postaci_gzip_command output input)
  add_custom_command(OUTPUT ${output} COMMAND ${POSTACI_GZIP} -9n -c ${input} > ${output} DEPENDS ${input} VERBATIM)
endfunction()

# The man page, from the program itself (it runs on the build machine).
# Sanitized builds skip it: their programs may not start outside the tests' set-up.
find_program(POSTACI_HELP2MAN help2man)
if(POSTACI_SANITIZE)
  message(STATUS "Sanitized build: no man page")
elseif(POSTACI_HELP2MAN)
  set(man_page ${package_build_dir}/postaci-send.1)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${POSTACI_HELP2MAN} --no-info --section=1 --source=Postaci
            "--name=send one e-mail through an SMTP server, or save it as a file"
            --include=${POSTACI_PACKAGING_DIR}/postaci-send.h2m --output=${man_page} $<TARGET_FILE:postaci-send>
    DEPENDS postaci-send ${POSTACI_PACKAGING_DIR}/postaci-send.h2m VERBATIM)
  postaci_gzip_command(${man_page}.gz ${man_page})
  add_custom_target(postaci_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: the man page of postaci-send is not built (scripts/install-deps installs it)")
endif()

# The icon: the SVG as drawn, and PNGs of it for the desktops that want a bitmap.
install(FILES ${POSTACI_PACKAGING_DIR}/postaci.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(POSTACI_RSVG_CONVERT rsvg-convert)
if(POSTACI_RSVG_CONVERT)
  set(icon_files)
  foreach(size 48 256)
    set(icon ${package_build_dir}/icons/${size}/postaci.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${package_build_dir}/icons/${size}
      COMMAND ${POSTACI_RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${POSTACI_PACKAGING_DIR}/postaci.svg
      DEPENDS ${POSTACI_PACKAGING_DIR}/postaci.svg VERBATIM)
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(postaci_icons ALL DEPENDS ${icon_files})
else()
  message(WARNING "rsvg-convert not found: the PNG icons are not built (scripts/install-deps installs librsvg2-bin)")
endif()

if(TARGET postaci)
  install(FILES ${POSTACI_PACKAGING_DIR}/postaci.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  postaci_gzip_command(${package_build_dir}/postaci.1.gz ${POSTACI_PACKAGING_DIR}/postaci.1)
  add_custom_target(postaci_window_man_page ALL DEPENDS ${package_build_dir}/postaci.1.gz)
  install(FILES ${package_build_dir}/postaci.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The package's documents: copyright, and the changelog of this version.
configure_file(${POSTACI_PACKAGING_DIR}/changelog.in ${package_build_dir}/changelog @ONLY)
postaci_gzip_command(${package_build_dir}/changelog.gz ${package_build_dir}/changelog)
add_custom_target(postaci_changelog ALL DEPENDS ${package_build_dir}/changelog.gz)
install(FILES ${POSTACI_PACKAGING_DIR}/copyright ${package_build_dir}/changelog.gz DESTINATION ${package_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lines after the summary (CPack puts the summary first).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Postaci sends one e-mail at a time through an SMTP server: a desktop
window with Turkish captions (server, sender, recipients, blind copies,
subject, text and one attachment), and the command postaci-send for
terminals and scripts, which can also save the message as an .eml file.")
