# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs link the C and C++ runtimes and winpthreads statically, so they run without
# extra DLLs; the tests run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(POSTACI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${POSTACI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POSTACI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${POSTACI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${POSTACI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(POSTACI_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${POSTACI_WINE})
