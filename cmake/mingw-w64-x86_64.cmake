# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads), against the Qt for
# Windows that scripts/windows-qt.sh builds and the libmosquitto that scripts/windows-mosquitto.sh
# builds. BOARDTERM_WINDOWS_QT and BOARDTERM_WINDOWS_MOSQUITTO name their install folders; Qt's
# build tools (moc, rcc) come from the host's Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Carried into try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOARDTERM_WINDOWS_QT BOARDTERM_WINDOWS_MOSQUITTO)
if(NOT BOARDTERM_WINDOWS_QT)
    set(BOARDTERM_WINDOWS_QT "$ENV{BOARDTERM_WINDOWS_QT}")
endif()
if(NOT BOARDTERM_WINDOWS_MOSQUITTO)
    set(BOARDTERM_WINDOWS_MOSQUITTO "$ENV{BOARDTERM_WINDOWS_MOSQUITTO}")
endif()

# Headers, libraries and CMake packages come from the MinGW tree and that Qt alone, never from the
# host's /usr; programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BOARDTERM_WINDOWS_QT} ${BOARDTERM_WINDOWS_MOSQUITTO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(BOARDTERM_WINDOWS_QT)
    list(APPEND CMAKE_PREFIX_PATH ${BOARDTERM_WINDOWS_QT})
endif()
# pkg-config reads the Windows libmosquitto's libmosquitto.pc alone, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${BOARDTERM_WINDOWS_MOSQUITTO}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake files")


# GCC 12's libstdc++ warns falsely of overlapping copies when a character string is prefixed to a
# temporary std::string (GCC bug 105329); the Linux build's compiler does not.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
