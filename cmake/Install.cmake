# Installation rules and the Debian package.
#
# Linux and other freedesktop systems (cmake --install, or cpack for a .deb):
#   bin/yunfanrf                         launcher: runs a per-user copy of the program
#   bin/yunfanrf-modsim                  the module simulator (link)
#   libexec/yunfanrf/YunFanRF, modsim    the program and the simulator
#   share/applications/yunfanrf.desktop  desktop entry
#   share/icons/hicolor/...              the logo as the program icon (SVG and PNG renders)
#   share/doc/yunfanrf/README.md
# Windows and macOS: the program alone in bin/ (Windows: windeployqt adds Qt, see README).
include(GNUInstallDirs)

if(WIN32 OR APPLE)
  install(TARGETS YunFanRF RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
else()
  set(YF_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/yunfanrf)
  install(TARGETS YunFanRF modsim RUNTIME DESTINATION ${YF_PROGRAM_DIR})

  # The launcher finds the program relative to itself, so it works under any prefix
  # (cmake --install --prefix, or /usr in the package).
  file(RELATIVE_PATH YF_LAUNCHER_TO_PROGRAM /${CMAKE_INSTALL_BINDIR} /${YF_PROGRAM_DIR}/YunFanRF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/yunfanrf.in ${CMAKE_BINARY_DIR}/packaging/yunfanrf @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/yunfanrf DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(RELATIVE_PATH YF_LINK_TO_MODSIM /${CMAKE_INSTALL_BINDIR} /${YF_PROGRAM_DIR}/modsim)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/yunfanrf-modsim\")
    message(STATUS \"Installing: \${link}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${YF_LINK_TO_MODSIM}\" \"\${link}\" SYMBOLIC)")

  install(FILES ${PROJECT_SOURCE_DIR}/packaging/yunfanrf.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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
  add_custom_target(yf_icons ALL DEPENDS ${YF_ICON_PNGS})

  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/yunfanrf)
endif()

# ---------------------------------------------------------------- Debian package
# cpack in the build folder makes yunfanrf_<version>_<arch>.deb. Windows builds are
# deployed with windeployqt instead (README).
if(WIN32 OR APPLE)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yunfanrf)
set(CPACK_PACKAGE_VENDOR "云帆无线")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup tool for transparent-UART radio modules")
set(CPACK_PACKAGE_HOMEPAGE_URL "http://www.yunfanrf.com/")
set(CPACK_STRIP_FILES ON)
set(YUNFAN_PACKAGE_MAINTAINER "YunFanRF <support@yunfanrf.com>" CACHE STRING "maintainer named in the package")
set(CPACK_PACKAGE_CONTACT ${YUNFAN_PACKAGE_MAINTAINER})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The body of the description; cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A desktop tool for the QD_47A, 星KVL and 星KV radio modules plugged into a PC
through a USB-to-serial (USB-TTL) adapter. It queries and sets the module's
parameters with the module's 18-byte command frames, shows every frame sent
and received as time-stamped hex and explains frames byte by byte.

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
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), libqt6svg6 (>= 6.4), fonts-noto-cjk | fonts-wqy-zenhei | fonts-wqy-microhei")
endif()

include(CPack)
