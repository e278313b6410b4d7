# Cross-building Trackwell.exe on Debian with mingw-w64 (the posix-threads
# compilers: std::thread and std::mutex need them). Used by
# scripts/build-windows for the program and for the libraries it builds.
#
# TRACKWELL_WINDOWS_DEPS is the folder where the Windows builds of the
# libraries are installed (include/, lib/, lib/pkgconfig/); it defaults to
# build-win-deps/prefix in the source tree. Nothing under /usr/include or
# /usr/lib is ever searched: Debian's Linux headers and libraries must never
# reach a Windows object.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT TRACKWELL_WINDOWS_DEPS)
  if(DEFINED ENV{TRACKWELL_WINDOWS_DEPS})
    set(TRACKWELL_WINDOWS_DEPS "$ENV{TRACKWELL_WINDOWS_DEPS}")
  else()
    get_filename_component(TRACKWELL_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win-deps/prefix" ABSOLUTE)
  endif()
endif()
# The checks that CMake compiles while configuring read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRACKWELL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TRACKWELL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the .pc files of the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TRACKWELL_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Boost is headers only here; its CMake package files describe Linux builds.
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)
set(BOOST_INCLUDEDIR "${TRACKWELL_WINDOWS_DEPS}/include")
