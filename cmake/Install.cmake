# Installing Vedron as a desktop application: the program, its desktop entry,
# icons, AppStream metainfo, MIME type, manual page and bash completion; the
# Debian package (cpack -G DEB); and the validators of these files as tests.
include(GNUInstallDirs)

set(VEDRON_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VEDRON_DATA_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${VEDRON_DATA_OUT})

# The raw address of docs/screenshot.png where the project is published. The
# AppStream screenshot needs a web address; without one the metainfo has none.
set(VEDRON_SCREENSHOT_URL "" CACHE STRING "Web address of the screenshot for the AppStream metainfo")
set(VEDRON_PACKAGE_MAINTAINER "Vedron maintainers <maintainers@vedron.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# --- manual page: scdoc source, with the option list from the option table -> roff
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
set(VEDRON_MAN_SOURCE ${VEDRON_DATA_OUT}/vedron.1.scd)
add_custom_command(
  OUTPUT ${VEDRON_MAN_SOURCE}
  COMMAND vedron_option_docs manual ${VEDRON_PACKAGING_DIR}/vedron.1.scd ${VEDRON_MAN_SOURCE}
  DEPENDS ${VEDRON_PACKAGING_DIR}/vedron.1.scd vedron_option_docs
  COMMENT "Option list of the manual page"
  VERBATIM)
add_custom_command(
  OUTPUT ${VEDRON_DATA_OUT}/vedron.1
  COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" scdoc ${SCDOC_EXECUTABLE} ${VEDRON_MAN_SOURCE}
          ${VEDRON_DATA_OUT}/vedron.1
  DEPENDS ${VEDRON_MAN_SOURCE}
  COMMENT "Manual page vedron.1"
  VERBATIM)

# --- bash completion, from the option table
set(VEDRON_COMPLETION ${VEDRON_DATA_OUT}/vedron.bash-completion)
add_custom_command(
  OUTPUT ${VEDRON_COMPLETION}
  COMMAND vedron_option_docs completion ${VEDRON_COMPLETION}
  DEPENDS vedron_option_docs
  COMMENT "Bash completion"
  VERBATIM)

# --- icons: PNGs in the usual sizes drawn from the one SVG
find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert REQUIRED)
set(VEDRON_ICON_SIZES 16 32 48 64 128 256)
set(icon_files)
foreach(size IN LISTS VEDRON_ICON_SIZES)
  set(png ${VEDRON_DATA_OUT}/icons/${size}x${size}/vedron.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEDRON_DATA_OUT}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT_EXECUTABLE} --width=${size} --height=${size} --format=png
            --output=${png} ${VEDRON_PACKAGING_DIR}/vedron.svg
    DEPENDS ${VEDRON_PACKAGING_DIR}/vedron.svg
    VERBATIM)
  list(APPEND icon_files ${png})
endforeach()

# --- AppStream metainfo, with the screenshot when its address is known
if(VEDRON_SCREENSHOT_URL)
  set(VEDRON_METAINFO_SCREENSHOTS
"  <screenshots>
    <screenshot type=\"default\">
      <caption>The generator window</caption>
      <image>${VEDRON_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>
")
else()
  set(VEDRON_METAINFO_SCREENSHOTS "")
endif()
set(VEDRON_METAINFO ${VEDRON_DATA_OUT}/org.varno.vedron.metainfo.xml)
configure_file(${VEDRON_PACKAGING_DIR}/org.varno.vedron.metainfo.xml.in ${VEDRON_METAINFO} @ONLY)

add_custom_target(vedron_data ALL DEPENDS ${VEDRON_DATA_OUT}/vedron.1 ${VEDRON_COMPLETION} ${icon_files})

# --- install
install(TARGETS vedron RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vedron-window vedron-plot RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vedron)
install(FILES ${VEDRON_PACKAGING_DIR}/vedron.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VEDRON_PACKAGING_DIR}/vedron.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS VEDRON_ICON_SIZES)
  install(FILES ${VEDRON_DATA_OUT}/icons/${size}x${size}/vedron.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VEDRON_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VEDRON_PACKAGING_DIR}/vedron-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME vedron.xml)
install(FILES ${VEDRON_DATA_OUT}/vedron.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VEDRON_COMPLETION}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vedron)
install(FILES ${PROJECT_SOURCE_DIR}/examples/example.gen ${PROJECT_SOURCE_DIR}/examples/prbs1800.gen DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- Debian package. The desktop, MIME and icon caches are brought up to date
# by the dpkg triggers of desktop-file-utils, shared-mime-info and the icon themes.
set(CPACK_PACKAGE_NAME vedron)
set(CPACK_PACKAGE_VENDOR Varno)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "signal generator for binary phase-shift keying at audio frequencies")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEDRON_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so invisible to dpkg-shlibdeps: Qt's platform plugins
# (the window) and ALSA's PulseAudio plugin (sound where PulseAudio runs).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# qt6-translations-l10n: Qt's own dialogs and buttons in Russian, as the window's captions are.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins, hicolor-icon-theme, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"signal generator for binary phase-shift keying at audio frequencies
 Vedron synthesises a 48 kHz, 16-bit, mono sine carrier whose phase inverts
 at every run boundary of a keying pattern, takes it through a Hilbert
 transformer and an optional band-pass filter, normalises its peak and plays
 it on a sound output device. A window holds ten keying patterns and the
 carrier and filter settings; the command line renders the same sound to a
 WAV file or plays it without the window.")
include(CPack)

# --- checks of the installed files by their validators
if(VEDRON_TESTS)
  find_program(DESKTOP_FILE_VALIDATE_EXECUTABLE desktop-file-validate REQUIRED)
  find_program(APPSTREAMCLI_EXECUTABLE appstreamcli REQUIRED)
  find_program(MANDOC_EXECUTABLE mandoc REQUIRED)
  find_program(XMLLINT_EXECUTABLE xmllint REQUIRED)
  set(check_dir ${PROJECT_SOURCE_DIR}/packaging/tests)

  add_test(NAME desktop_file_valid
           COMMAND sh -c "out=$(\"$0\" \"$1\" 2>&1); printf '%s' \"$out\"; test -z \"$out\""
                   ${DESKTOP_FILE_VALIDATE_EXECUTABLE} ${VEDRON_PACKAGING_DIR}/vedron.desktop)
  add_test(NAME metainfo_valid COMMAND ${APPSTREAMCLI_EXECUTABLE} validate --no-net ${VEDRON_METAINFO})
  # The screenshot block, written with a stand-in address, is valid too.
  set(VEDRON_METAINFO_SCREENSHOTS
"  <screenshots>
    <screenshot type=\"default\">
      <caption>The generator window</caption>
      <image>https://example.org/screenshot.png</image>
    </screenshot>
  </screenshots>
")
  configure_file(${VEDRON_PACKAGING_DIR}/org.varno.vedron.metainfo.xml.in
                 ${VEDRON_DATA_OUT}/with-screenshot/org.varno.vedron.metainfo.xml @ONLY)
  add_test(NAME metainfo_with_screenshot_valid
           COMMAND ${APPSTREAMCLI_EXECUTABLE} validate --no-net
                   ${VEDRON_DATA_OUT}/with-screenshot/org.varno.vedron.metainfo.xml)
  add_test(NAME mime_type_xml_valid COMMAND ${XMLLINT_EXECUTABLE} --noout ${VEDRON_PACKAGING_DIR}/vedron-mime.xml)
  add_test(NAME man_page_valid COMMAND ${check_dir}/check_man_page.sh ${MANDOC_EXECUTABLE} ${VEDRON_DATA_OUT}/vedron.1)
  add_test(NAME man_page_lists_every_option
           COMMAND ${check_dir}/check_man_options.sh $<TARGET_FILE:vedron> ${VEDRON_MAN_SOURCE})
  add_test(NAME bash_completion COMMAND ${check_dir}/check_completion.sh $<TARGET_FILE:vedron>
                                        ${VEDRON_COMPLETION} ${PROJECT_SOURCE_DIR}/examples)
  add_test(NAME mime_type_beats_rom
           COMMAND ${check_dir}/check_mime_type.sh ${VEDRON_PACKAGING_DIR}/vedron-mime.xml
                   ${PROJECT_SOURCE_DIR}/examples/example.gen)
  add_test(NAME install_tree
           COMMAND ${check_dir}/check_install.sh ${PROJECT_BINARY_DIR})
endif()
