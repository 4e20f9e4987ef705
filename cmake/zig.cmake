# Zig 0.11 (clang, with musl and libc++ for Linux, and macOS's system
# headers and library stubs) as the C and C++ compiler for the target
# ${zigTarget}, which the file that includes this one sets, with
# CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR. tests/install-deps.sh puts
# Zig in /opt/zig-0.11.0; COSMETIC_ZIG names another one.
#
# CMake wants each compiler as one program, so small scripts in the build
# folder call "zig cc" and "zig c++" for the target, and "zig ar".
set(COSMETIC_ZIG /opt/zig-0.11.0/zig CACHE FILEPATH "The Zig 0.11 compiler")
if(NOT EXISTS "${COSMETIC_ZIG}")
  message(FATAL_ERROR "No Zig at ${COSMETIC_ZIG}: tests/install-deps.sh installs it")
endif()
# The try_compile projects see the same compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COSMETIC_ZIG)

set(zigWrappers "${CMAKE_BINARY_DIR}/zig-${zigTarget}")
function(zig_wrapper name words)
  set(path "${zigWrappers}/${name}")
  if(NOT EXISTS "${path}")
    file(WRITE "${path}" "#!/bin/sh\nexec \"${COSMETIC_ZIG}\" ${words} \"$@\"\n")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()
zig_wrapper(cc "cc -target ${zigTarget}")
zig_wrapper(c++ "c++ -target ${zigTarget}")
zig_wrapper(ar "ar")
zig_wrapper(ranlib "ranlib")

set(CMAKE_C_COMPILER "${zigWrappers}/cc")
set(CMAKE_CXX_COMPILER "${zigWrappers}/c++")
set(CMAKE_AR "${zigWrappers}/ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${zigWrappers}/ranlib" CACHE FILEPATH "Ranlib")

# Nothing of the build machine's own libraries or headers.
set(CMAKE_FIND_ROOT_PATH "${zigWrappers}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CMake wants Apple's install_name_tool for a macOS target; LLVM's (with the
# clang package) does the same, and only an install would use it.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  find_program(CMAKE_INSTALL_NAME_TOOL
    NAMES llvm-install-name-tool llvm-install-name-tool-14 install_name_tool
    PATHS /usr/lib/llvm-14/bin REQUIRED)
endif()
