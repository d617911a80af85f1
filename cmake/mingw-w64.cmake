# Toolchain for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so that
# std::thread and std::mutex work), used for the dependencies' Qt build and for the
# program.  TABLECLIP_WINDOWS_PREFIX names the prefix of the dependency cache that
# scripts/build-windows.sh fills (given with -D, or in the environment); libraries,
# headers, CMake packages and pkg-config files are looked up there and in the MinGW
# sysroot only, programs on the build machine.  Executables that a build or a test runs
# go through wine.  A change here that alters the dependencies' Qt build calls for a new
# recipe number in scripts/build-windows.sh, so that the cache is built anew.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TABLECLIP_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TABLECLIP_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABLECLIP_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TABLECLIP_MINGW_HOST}-windres)
set(CMAKE_AR ${TABLECLIP_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TABLECLIP_MINGW_HOST}-ranlib CACHE FILEPATH "")

if(NOT TABLECLIP_WINDOWS_PREFIX AND DEFINED ENV{TABLECLIP_WINDOWS_PREFIX})
  # Kept in the cache, so that a later reconfigure without the variable finds it.
  set(TABLECLIP_WINDOWS_PREFIX "$ENV{TABLECLIP_WINDOWS_PREFIX}"
      CACHE PATH "prefix of the Windows dependency cache")
endif()
# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TABLECLIP_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${TABLECLIP_WINDOWS_PREFIX} /usr/${TABLECLIP_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(TABLECLIP_WINDOWS_PREFIX)
  # pkg-config sees the cache's .pc files and none of the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${TABLECLIP_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  list(APPEND CMAKE_PREFIX_PATH "${TABLECLIP_WINDOWS_PREFIX}")
endif()

find_program(TABLECLIP_WINE NAMES wine wine64)
if(TABLECLIP_WINE)
  # Through wine_run.sh, which puts the dependencies' DLLs on wine's path; the wine
  # prefix is the build tree's own.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh
      ${TABLECLIP_WINDOWS_PREFIX} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
