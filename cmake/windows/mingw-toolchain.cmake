# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread).
#
# Used for building Qt itself (tools/windows/build-qt) and for building against that Qt:
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-toolchain.cmake \
#         -DYF_QT_PREFIX="$(tools/windows/build-qt --prefix)" ...
# YF_QT_PREFIX may also come from the environment. Qt's build tools (moc, rcc, uic) are the
# host's Qt 6.4 ones under QT_HOST_PATH (/usr unless given).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_yf_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_yf_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_yf_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_yf_triple}-windres)
# The -posix compiler names hide the prefix from CMake's search for the binutils.
find_program(CMAKE_AR ${_yf_triple}-ar REQUIRED)
find_program(CMAKE_RANLIB ${_yf_triple}-ranlib REQUIRED)
find_program(CMAKE_STRIP ${_yf_triple}-strip REQUIRED)
find_program(CMAKE_OBJDUMP ${_yf_triple}-objdump)

# Try-compile projects get the toolchain file again; pass the Qt prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES YF_QT_PREFIX)
if(NOT YF_QT_PREFIX AND DEFINED ENV{YF_QT_PREFIX})
    set(YF_QT_PREFIX "$ENV{YF_QT_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_yf_triple})
if(YF_QT_PREFIX)
    if(NOT EXISTS "${YF_QT_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
        message(FATAL_ERROR "YF_QT_PREFIX=${YF_QT_PREFIX} holds no Qt 6 for Windows: "
                            "build it with tools/windows/build-qt")
    endif()
    list(APPEND CMAKE_FIND_ROOT_PATH "${YF_QT_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${YF_QT_PREFIX}")
    if(NOT QT_HOST_PATH)
        set(QT_HOST_PATH /usr)
    endif()
    if(NOT QT_HOST_PATH_CMAKE_DIR)
        set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
