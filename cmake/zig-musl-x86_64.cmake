# A static x86_64 Linux program with musl and libc++, built by Zig: it runs
# on any x86_64 Linux, the build machine included (so no emulator).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zigTarget x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
