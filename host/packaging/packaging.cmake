# Install rules and the .deb: `cmake --install build --prefix /usr` (with any
# DESTDIR) lays the program out as a desktop lists it; `make package` runs
# CPack over the same rules.
set(CORVANE_APP_ID com.halbryn.dev)
set(CORVANE_PACKAGE corvane-player)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS corvane-player RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS corvane_page_bytes LIBRARY DESTINATION ${CORVANE_WEBEXT_INSTALL_DIR})

install(FILES ${packaging_dir}/${CORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${CORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The theme icons, scaled at build time from the project's own 512 px picture.
find_program(CORVANE_CONVERT convert REQUIRED)
set(icon_source ${CMAKE_CURRENT_SOURCE_DIR}/../web/public/assets/icons/android-chrome-512x512.png)
set(icon_files)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(icon ${packaging_out}/icons/${size}x${size}/${CORVANE_APP_ID}.png)
  # -strip leaves out the time stamps, so the same picture gives the same file.
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
    COMMAND ${CORVANE_CONVERT} ${icon_source} -resize ${size}x${size} -strip -depth 8 PNG32:${icon}
    DEPENDS ${icon_source}
    VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants the changelog compressed at the highest level, without a time stamp.
set(changelog_gz ${packaging_out}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/changelog ${packaging_out}/changelog
  COMMAND gzip -9nf ${packaging_out}/changelog
  DEPENDS ${packaging_dir}/changelog
  VERBATIM)
# The manual page, compressed the same way.
set(manpage_gz ${packaging_out}/${CORVANE_PACKAGE}.1.gz)
add_custom_command(
  OUTPUT ${manpage_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/${CORVANE_PACKAGE}.1 ${packaging_out}/${CORVANE_PACKAGE}.1
  COMMAND gzip -9nf ${packaging_out}/${CORVANE_PACKAGE}.1
  DEPENDS ${packaging_dir}/${CORVANE_PACKAGE}.1
  VERBATIM)
add_custom_target(corvane_packaging_files ALL DEPENDS ${icon_files} ${changelog_gz} ${manpage_gz})
install(FILES ${manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What lintian cannot tell from the binaries (the reasons are in the file).
configure_file(${packaging_dir}/lintian-overrides.in ${packaging_out}/lintian-overrides @ONLY)
install(FILES ${packaging_out}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${CORVANE_PACKAGE})

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_PACKAGE})
install(FILES ${packaging_dir}/copyright ${changelog_gz} DESTINATION ${doc_dir})

# The package: corvane-player_2.0.0_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halbryn")
set(CPACK_PACKAGE_CONTACT "Halbryn <corvane@halbryn.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop IPTV player")
set(CPACK_PACKAGE_DESCRIPTION "Corvane Player plays Xtream Codes accounts: live TV, films and series,
imported into a local library, with the XMLTV programme guide, in its
built-in players or in mpv and VLC. It also downloads films and episodes.
This release adds accounts through the Xtream Codes login only.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvane.halbryn.dev)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs besides its libraries: the GStreamer plugins the
# embedded players decode with (H.264/AAC, HLS), pkexec for installing
# packages, and the external players it can hand a stream to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mpv, vlc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
