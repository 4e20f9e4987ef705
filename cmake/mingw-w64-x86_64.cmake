# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian: package
# g++-mingw-w64-x86-64). The POSIX-threads flavour of the compiler is
# preferred, for std::thread in the tests; the program links libgcc,
# libstdc++ and winpthread statically (see the top CMakeLists.txt), so
# that it needs no DLL but the system's. Tests run under Wine where it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingwTarget x86_64-w64-mingw32)

find_program(CMAKE_CXX_COMPILER NAMES ${mingwTarget}-g++-posix ${mingwTarget}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${mingwTarget}-gcc-posix ${mingwTarget}-gcc
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingwTarget}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwTarget})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the test programs (and GoogleTest's discovery of their tests).
find_program(COSMETIC_WINE NAMES wine wine64)
if(COSMETIC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COSMETIC_WINE})
endif()
