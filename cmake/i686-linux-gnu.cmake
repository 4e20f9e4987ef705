# 32-bit x86 Linux with Debian's cross compiler (package g++-i686-linux-gnu;
# the multilib compiler cannot be installed beside the other cross
# compilers). The programs run on the build machine itself, with its i386
# C library (package libc6-i386); libstdc++ and libgcc are linked in, since
# the cross compiler's copies are not where the system's loader looks.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(crossTarget i686-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${crossTarget}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${crossTarget}-gcc REQUIRED)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")

set(CMAKE_FIND_ROOT_PATH /usr/${crossTarget})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
