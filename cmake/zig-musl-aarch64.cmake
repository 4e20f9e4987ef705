# A static 64-bit ARM Linux program with musl and libc++, built by Zig; run
# here under qemu-user where it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zigTarget aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
find_program(COSMETIC_QEMU_AARCH64 qemu-aarch64-static)
if(COSMETIC_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COSMETIC_QEMU_AARCH64})
endif()
