# Checks that each folder of src/ includes only from itself and from the folders it
# is allowed to use: the floors of the program, from the operating system up to the
# windows. Run by the build (cmake -P, see src/CMakeLists.txt) and by a test on a
# planted include.
#   cmake -DSRC=<src folder> [-DSTAMP=<file>] -P CheckLayers.cmake
# Fails, naming file, line and include, when a folder reaches a floor it may not use.

cmake_minimum_required(VERSION 3.21)

# folder -> the folders it may include from (besides itself)
set(YF_LAYER_platform "")
set(YF_LAYER_core      "platform")
set(YF_LAYER_profiles  "core;platform")
set(YF_LAYER_serial    "core;platform")
set(YF_LAYER_protocol  "profiles;core;platform")
set(YF_LAYER_session   "protocol;serial;profiles;core;platform")
set(YF_LAYER_controls  "core;platform")
set(YF_LAYER_dialogs   "controls;session;protocol;serial;profiles;core;platform")
set(YF_LAYER_app       "dialogs;controls;session;protocol;serial;profiles;core;platform")
set(YF_LAYER_cli       "session;protocol;serial;profiles;core;platform")
set(YF_LAYERS platform core profiles serial protocol session controls dialogs app cli)

if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: SRC is not set")
endif()

set(violations "")
file(GLOB folders RELATIVE ${SRC} ${SRC}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SRC}/${folder})
    continue()
  endif()
  if(NOT folder IN_LIST YF_LAYERS)
    string(APPEND violations "\n  src/${folder}/: a folder without a floor (add it to the table in CheckLayers.cmake)")
    continue()
  endif()
  set(allowed ${folder} ${YF_LAYER_${folder}})
  file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${SRC}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(target ${CMAKE_MATCH_1})
        if(target IN_LIST YF_LAYERS AND NOT target IN_LIST allowed)
          string(STRIP "${line}" shown)
          string(APPEND violations "\n  src/${source}: ${shown} (src/${folder}/ may use: ${YF_LAYER_${folder}})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "An include reaches a floor its folder may not use:${violations}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
