# macOS on Apple silicon, built by Zig with its own copy of the system's
# headers and library stubs (no SDK needed). The programs cannot run here.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(zigTarget aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
