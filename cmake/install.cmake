# What `cmake --install` puts under the prefix on Linux, and the Debian package that
# scripts/package.sh makes of it with CPack. The programs go to bin/ (their targets'
# install rules), mpegdll.so to lib/velora/, where an installed saver looks for it beside
# its bin/ folder; the manual pages, the bundled demo saver with its screensaver entry,
# and the user's documentation go to the usual places under share/.
include(GNUInstallDirs)

# The demo saver, packed from demo/ with this build's programs: the package's screensaver
# entry runs it.
set(VELORA_DEMO_SAVER ${CMAKE_BINARY_DIR}/dist/velora-demo.scr)
file(GLOB VELORA_DEMO_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/pictures/*)
add_custom_command(
  OUTPUT ${VELORA_DEMO_SAVER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VELORA_DEMO_SAVER}
  COMMAND $<TARGET_FILE:velora> pack --template $<TARGET_FILE:velora-saver>
          --settings ${CMAKE_SOURCE_DIR}/demo/Demo.002 --out ${VELORA_DEMO_SAVER}
  DEPENDS velora velora-saver ${CMAKE_SOURCE_DIR}/demo/Demo.002 ${VELORA_DEMO_PICTURES}
  COMMENT "Packing the demo saver"
  VERBATIM)

# The manual pages, compressed as Debian keeps them (-n: no time stamp in the file).
set(VELORA_MAN_PAGES velora.1 velora-saver.1)
set(_man_gz)
foreach(_page ${VELORA_MAN_PAGES})
  set(_out ${CMAKE_BINARY_DIR}/dist/man/${_page}.gz)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist/man
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/docs/man/${_page} ${_out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${_page}
    VERBATIM)
  list(APPEND _man_gz ${_out})
endforeach()

# Built with everything else, so that an install never finds them missing. Packing runs
# the tool, which a sanitizer build would stop for its own reasons: not there.
if(NOT VELORA_SANITIZE AND NOT VELORA_FUZZ AND NOT VELORA_TSAN)
  add_custom_target(velora_dist ALL DEPENDS ${VELORA_DEMO_SAVER} ${_man_gz})
  install(PROGRAMS ${VELORA_DEMO_SAVER} DESTINATION lib/velora)
  install(FILES ${_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The screensaver entry names the demo saver by its installed path, which is known only
  # when the install runs (CPack installs under its own prefix).
  install(CODE "
    set(_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/screensavers/velora-demo.desktop\")
    set(VELORA_DEMO_PATH \"\${CMAKE_INSTALL_PREFIX}/lib/velora/velora-demo.scr\")
    configure_file(\"${CMAKE_SOURCE_DIR}/dist/velora-demo.desktop.in\" \"\${_entry}\" @ONLY)
    message(STATUS \"Installing: \${_entry}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_entry}\")
  ")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/linux-desktop.md
              ${CMAKE_SOURCE_DIR}/docs/settings.md ${CMAKE_SOURCE_DIR}/docs/user-store.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velora)

# The Debian package (scripts/package.sh). Its dependencies are the libraries the programs
# are linked with, found by dpkg-shlibdeps, and the ones they open only when a picture
# format, a download or a track first needs them, named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slideshow screen saver engine")
# The long description; CPack puts the summary before it and indents its lines.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "A saver shows pictures full screen, each replacing the last through one of\n"
       "172 transition effects, with captions, music and a news overlay of web feeds.\n"
       "A saver's content travels appended to the program file. This package holds\n"
       "the saver program (velora-saver), the tool that makes savers (velora), the\n"
       "MP3 decoder library the saver loads, and a demo saver registered with the\n"
       "screen-saver daemons that read desktop entries.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Velora project <velora@invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libheif1, libwebp7, libtiff6, libsdl2-image-2.0-0, libcurl4 | libcurl3-gnutls, libgstreamer1.0-0, gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | mate-screensaver | xsecurelock")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
