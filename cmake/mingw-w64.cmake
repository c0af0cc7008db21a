# Cross build for 64-bit Windows with the mingw-w64 toolchain:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARET_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: its C++ library has std::mutex, which GoogleTest
# needs; the programs use no threads and stay free of a runtime library.
find_program(TESSARET_MINGW_CXX NAMES ${TESSARET_MINGW_PREFIX}-g++-posix ${TESSARET_MINGW_PREFIX}-g++)
find_program(TESSARET_MINGW_CC NAMES ${TESSARET_MINGW_PREFIX}-gcc-posix ${TESSARET_MINGW_PREFIX}-gcc)
# Without them CMake would go on with the host's compiler, and fail later
# blaming it.
if(NOT TESSARET_MINGW_CXX OR NOT TESSARET_MINGW_CC)
  message(FATAL_ERROR "The mingw-w64 cross compilers ${TESSARET_MINGW_PREFIX}-g++ and "
                      "${TESSARET_MINGW_PREFIX}-gcc are not installed (Debian: apt-get install mingw-w64).")
endif()
set(CMAKE_C_COMPILER ${TESSARET_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TESSARET_MINGW_CXX})
set(CMAKE_RC_COMPILER ${TESSARET_MINGW_PREFIX}-windres)

# Libraries and headers come from the toolchain's own sysroot only; build
# tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run on the host through wine.
find_program(TESSARET_WINE NAMES wine wine64)
if(TESSARET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARET_WINE})
endif()
