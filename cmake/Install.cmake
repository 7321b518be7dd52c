# Installation rules and the Debian package.
#
# Linux and other freedesktop systems (cmake --install, or cpack for a .deb):
#   bin/yunfanrf                           the program
#   bin/yunfanrf-modsim                    the module simulator
#   bin/yunfanrf-cli                       the command line (src/cli/CMakeLists.txt)
#   share/applications/<id>.desktop        desktop entry, with one action per module type
#   share/metainfo/<id>.metainfo.xml       AppStream metadata (software centres)
#   share/icons/hicolor/...                the logo as the program icon (SVG and PNG renders)
#   share/man/man1/*.1.gz                  every manual page of packaging/man/
#   share/doc/yunfanrf/                    README.md, copyright, changelog.gz
# The installed program finds its desktop entry in ../share/applications and so knows
# that it keeps its files in the per-user folder, not next to itself.
# Windows and macOS: the program alone in bin/ (Windows: windeployqt adds Qt, see README).
include(GNUInstallDirs)

if(WIN32 OR APPLE)
  install(TARGETS YunFanRF RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
  return()
endif()

# Installed under the lower-case names of the commands users type.
install(PROGRAMS $<TARGET_FILE:YunFanRF> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME yunfanrf)
install(PROGRAMS $<TARGET_FILE:modsim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME yunfanrf-modsim)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${YF_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(YUNFAN_SCREENSHOT_URL "https://www.yunfanrf.com/yunfanrf/main.png" CACHE STRING
  "address of the main window's screenshot named in the AppStream metadata")
configure_file(${PROJECT_SOURCE_DIR}/packaging/${YF_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${YF_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${YF_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME yunfanrf.svg)

# PNG renders of the logo for menus and docks that want bitmaps, made at build
# time from the same SVG.
add_executable(yf_iconrender ${PROJECT_SOURCE_DIR}/tools/iconrender/iconrender.cpp)
target_link_libraries(yf_iconrender PRIVATE Qt6::Gui Qt6::Svg)
set(YF_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}/yunfanrf.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
    COMMAND yf_iconrender ${PROJECT_SOURCE_DIR}/assets/logo.svg ${png} ${size}
    DEPENDS yf_iconrender ${PROJECT_SOURCE_DIR}/assets/logo.svg
    COMMENT "Rendering the ${size} px program icon" VERBATIM)
  list(APPEND YF_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n: no name,
# no time stamp, so the same source gives the same bytes). Every page in
# packaging/man/ is installed.
find_program(YF_GZIP gzip REQUIRED)
file(GLOB YF_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
set(YF_COMPRESSED)
foreach(page ${YF_MAN_PAGES} ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${YF_GZIP} -9n -c ${page} > ${gz}
    DEPENDS ${page}
    COMMENT "Compressing ${name}")
  list(APPEND YF_COMPRESSED ${gz})
  if(page MATCHES "\\.1$")
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_target(yf_docs ALL DEPENDS ${YF_ICON_PNGS} ${YF_COMPRESSED})

set(YF_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/yunfanrf)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${YF_DOC_DIR})

# ---------------------------------------------------------------- Debian package
# cpack in the build folder (./dev package) makes yunfanrf_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yunfanrf)
set(CPACK_PACKAGE_VENDOR "云帆无线")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup tool for transparent-UART radio modules")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.yunfanrf.com/")
set(YUNFAN_PACKAGE_MAINTAINER "YunFanRF <support@yunfanrf.com>" CACHE STRING "maintainer named in the package")
set(CPACK_PACKAGE_CONTACT ${YUNFAN_PACKAGE_MAINTAINER})
# The programs are stripped as dh_strip does it (no symbols, no .comment and .note
# sections) by the script below, after cpack has installed them into its staging folder.
set(CPACK_STRIP_FILES OFF)
find_program(YF_STRIP NAMES ${CMAKE_STRIP} strip)
configure_file(${PROJECT_SOURCE_DIR}/cmake/DebStrip.cmake.in ${CMAKE_BINARY_DIR}/packaging/DebStrip.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/DebStrip.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The body of the description; cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A desktop tool for the QD_47A, 星KVL and 星KV radio modules plugged into a PC
through a USB-to-serial (USB-TTL) adapter. It queries and sets the module's
parameters with the module's 18-byte command frames, shows every frame sent
and received as time-stamped hex and explains frames byte by byte. The
command yunfanrf-cli does the same from a terminal or a script, also for one
module after another on a production line.

Its configuration, log files and saved traffic lists are kept per user in
~/.local/share/yunfanrf/. The module simulator yunfanrf-modsim stands in for
a module on a pseudo-terminal.")
# The Qt runtime packages come from the program's libraries; the Chinese texts of
# the window need a CJK font.
find_program(YF_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(YF_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-zenhei | fonts-wqy-microhei")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), libqt6svg6 (>= 6.4), libudev1, fonts-noto-cjk | fonts-wqy-zenhei | fonts-wqy-microhei")
endif()

# Qt's own texts (context menus, message box buttons) in Chinese; without it they are
# English and everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
