#!/usr/bin/env bash
# Builds release binaries and prints the benchmark tables (see RESULTS.md):
# the Linux build's operations next to this machine's floors, then whole
# sessions of every build we ship or test (Linux with libstdc++ and with
# libc++, the build without Linux's extras, the static musl program, the
# i386 program, the s390x program under qemu-user, and Windows under Wine),
# each as a ratio to the Linux build, in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
release=(-DCMAKE_BUILD_TYPE=Release -DCOSMETIC_TESTS=OFF)
cmake -S . -B build-bench "${release[@]}" >/dev/null
cmake --build build-bench -j "$jobs" >/dev/null
echo "machine: $(nproc) cores, $(uname -r)"
./build-bench/bench/cosmetic-bench "$PWD/build-bench"
echo

cmake -S . -B build-bench-libcxx "${release[@]}" -DCOSMETIC_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ >/dev/null
cmake --build build-bench-libcxx -j "$jobs" >/dev/null
cmake -S . -B build-bench-plain "${release[@]}" -DCOSMETIC_BENCH=OFF \
  -DCOSMETIC_PLAIN_POSIX=ON >/dev/null
cmake --build build-bench-plain -j "$jobs" >/dev/null
cmake -S . -B build-bench-win "${release[@]}" -DCOSMETIC_BENCH=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-bench-win -j "$jobs" >/dev/null
# The other Linux builds, by the presets' toolchain files.
for build in musl:zig-musl-x86_64 i386:i686-linux-gnu s390x:s390x-linux-gnu; do
  folder=build-bench-${build%%:*}
  static=OFF
  if [[ $build == musl:* ]]; then static=ON; fi
  cmake -S . -B "$folder" "${release[@]}" -DCOSMETIC_BENCH=OFF \
    -DCOSMETIC_STATIC=$static \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/${build#*:}.cmake" >/dev/null
  cmake --build "$folder" -j "$jobs" --target cosmetic-manager >/dev/null
done

# One Wine server in a scratch prefix for all the Windows runs.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'timeout 30 wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
python3 bench/builds.py \
  "linux=build-bench/cosmetic-manager" \
  "linux-libc++=build-bench-libcxx/cosmetic-manager" \
  "plain-posix=build-bench-plain/cosmetic-manager" \
  "linux-musl=build-bench-musl/cosmetic-manager" \
  "linux-i386=build-bench-i386/cosmetic-manager" \
  "s390x-qemu=qemu-s390x-static -L /usr/s390x-linux-gnu build-bench-s390x/cosmetic-manager" \
  "windows-wine=wine build-bench-win/cosmetic-manager.exe"
echo
echo "s390x-qemu is the big-endian program under qemu-user's emulation on this"
echo "machine: its figures measure the emulator, not any s390x hardware."
