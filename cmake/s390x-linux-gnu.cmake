# 64-bit big-endian Linux (IBM Z) with Debian's cross compiler (package
# g++-s390x-linux-gnu); the programs run under qemu-user (package
# qemu-user-static), which finds the target's libraries in /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(crossTarget s390x-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${crossTarget}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${crossTarget}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${crossTarget})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(COSMETIC_QEMU_S390X qemu-s390x-static)
if(COSMETIC_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COSMETIC_QEMU_S390X} -L /usr/${crossTarget})
endif()
