# The Windows program's pictures and icon. Qt SVG is not built for Windows, so the
# pictures are PNG files rendered from assets/*.svg on the build machine by the Linux
# build's own yf_iconrender (tools/iconrender: Qt SVG, the same renderer and the same
# drawing calls as the Linux program's, so the pixels are the ones it draws):
#   pictures/name.png          the picture at its own size (the SVG's width and height)
#   pictures/name.WxH.png      twice its own size, each size of YF_PICTURE_SIZES and
#                              twice that; controls/AssetDrawing_win.cpp draws the one
#                              that fits the pixels best
#   pictures/icons/logo.N.png  the program icon, square, for the windows' icon
#   yunfanrf.ico               the same in one icon file, for the program file
# ./dev windows builds yf_iconrender in the Linux build folder and passes it here.

set(YF_HOST_ICONRENDER "" CACHE FILEPATH
  "the build machine's yf_iconrender (from a Linux build), which renders the Windows program's pictures")
if(NOT YF_HOST_ICONRENDER OR NOT EXISTS "${YF_HOST_ICONRENDER}")
  message(FATAL_ERROR "The Windows build renders its pictures with the build machine's yf_iconrender: "
                      "build it (cmake --build build --target yf_iconrender) and pass "
                      "-DYF_HOST_ICONRENDER=<build>/yf_iconrender (./dev windows does both).")
endif()

# Sizes in pixels at 100 % that a window shows a picture at, besides its own.
set(YF_PICTURE_SIZES
  logo.svg=105x105        # the main window's logo (img3)
  logo_splash.svg=41x41   # the splash window's logo
  type_panel.svg=457x305  # the type selection's background
  byte_ruler.svg=319x16)  # the byte ruler under a 12 px font of 6 px digits
# The program icon's sizes.
set(YF_ICON_SIZES 16 20 24 32 40 48 64 128 256)

# out: the list of PNG files made, for the resources.
function(yf_render_pictures out)
  set(made)
  foreach(svg ${ARGN})
    get_filename_component(file ${svg} NAME)
    get_filename_component(name ${svg} NAME_WE)
    file(READ ${svg} head LIMIT 2000)
    if(NOT head MATCHES "<svg[^>]* width=\"([0-9]+)\"[^>]* height=\"([0-9]+)\"")
      message(FATAL_ERROR "${svg}: the <svg> element needs a width and a height in pixels")
    endif()
    set(w ${CMAKE_MATCH_1})
    set(h ${CMAKE_MATCH_2})
    math(EXPR w2 "${w} * 2")
    math(EXPR h2 "${h} * 2")
    set(sizes "${w}x${h}" "${w2}x${h2}")
    foreach(entry ${YF_PICTURE_SIZES})
      if(entry MATCHES "^${file}=([0-9]+)x([0-9]+)$")
        math(EXPR sw2 "${CMAKE_MATCH_1} * 2")
        math(EXPR sh2 "${CMAKE_MATCH_2} * 2")
        list(APPEND sizes "${CMAKE_MATCH_1}x${CMAKE_MATCH_2}" "${sw2}x${sh2}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES sizes)
    foreach(size ${sizes})
      if(size STREQUAL "${w}x${h}")
        set(png ${CMAKE_BINARY_DIR}/pictures/${name}.png)
      else()
        set(png ${CMAKE_BINARY_DIR}/pictures/${name}.${size}.png)
      endif()
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pictures
        COMMAND ${YF_HOST_ICONRENDER} ${svg} ${png} ${size}
        DEPENDS ${svg} ${YF_HOST_ICONRENDER}
        COMMENT "Rendering ${file} at ${size}" VERBATIM)
      list(APPEND made ${png})
    endforeach()
  endforeach()

  # The program icon, from the logo.
  set(logo ${PROJECT_SOURCE_DIR}/assets/logo.svg)
  foreach(side ${YF_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/pictures/icons/logo.${side}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pictures/icons
      COMMAND ${YF_HOST_ICONRENDER} ${logo} ${png} ${side}
      DEPENDS ${logo} ${YF_HOST_ICONRENDER}
      COMMENT "Rendering the ${side} px program icon" VERBATIM)
    list(APPEND made ${png})
  endforeach()
  set(${out} ${made} PARENT_SCOPE)
endfunction()

# The icon file the program file carries (its resource script names it).
set(YF_ICON_FILE ${CMAKE_BINARY_DIR}/yunfanrf.ico)
add_custom_command(OUTPUT ${YF_ICON_FILE}
  COMMAND ${YF_HOST_ICONRENDER} --ico ${PROJECT_SOURCE_DIR}/assets/logo.svg ${YF_ICON_FILE} ${YF_ICON_SIZES}
  DEPENDS ${PROJECT_SOURCE_DIR}/assets/logo.svg ${YF_HOST_ICONRENDER}
  COMMENT "Rendering the program icon file" VERBATIM)
