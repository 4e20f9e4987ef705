#!/usr/bin/env bash
# The builds for other Linux systems and for macOS (run-all.sh calls it),
# each through its preset: the static musl program (x86_64) with its whole
# suite and its tarball; the static aarch64 program's tarball, its program
# run under qemu-user; the i386 suite, run natively; the big-endian s390x
# suite under qemu-user; and the two macOS builds, program and test
# programs compiled with warnings as errors (nothing runs them here). Each
# program that runs here also plays sessions byte for byte as the normal
# build does (cross-session.sh), as root also where /dev is empty; so do
# the normal build itself and the libc++ build of posix-variants.sh, whose
# standard library's random device would need /dev/urandom.
#   usage: posix-cross.sh NORMAL_PROGRAM
set -euo pipefail
cd "$(dirname "$0")/../.."
reference=$(realpath "$1")
jobs=$(nproc)

# Configures and builds preset $1, quietly unless it fails.
build() {
  local log
  log=$(mktemp)
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } \
    >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "preset $1 did not build"
    exit 1
  fi
  rm -f "$log"
}

# Packs preset $1 into build folder $2 and checks the tarball: named with
# the version and architecture $3, holding the four files and nothing else,
# and its unpacked program plays the sessions (under emulator $4...).
checkTarball() {
  local preset=$1 folder=$2 arch=$3
  shift 3
  local version name scratch
  version=$(sed -n 's/^project(cosmetic-manager VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  name="cosmetic-manager-$version-linux-$arch"
  rm -f "$folder"/cosmetic-manager-*.tar.gz
  cpack --preset "$preset" >/dev/null
  [[ -f "$folder/$name.tar.gz" ]] || { echo "no $folder/$name.tar.gz"; exit 1; }
  diff <(tar tzf "$folder/$name.tar.gz" | sort) <(printf '%s\n' \
    "$name/LICENSE" "$name/README.md" "$name/cosmetic-manager" \
    "$name/cosmetic-manager.1" | sort) ||
    { echo "$name.tar.gz holds other files"; exit 1; }
  scratch=$(mktemp -d)
  tar xzf "$folder/$name.tar.gz" -C "$scratch"
  bash tests/scripts/cross-session.sh "$reference" \
    "$scratch/$name/cosmetic-manager" "$@"
  rm -rf "$scratch"
  echo "$name.tar.gz: the program, README.md, LICENSE and the manual page"
}

echo "-- the normal build and the libc++ one (posix-variants.sh's), also without /dev"
bash tests/scripts/cross-session.sh "$reference" "$reference"
if [[ -x build-libcxx/cosmetic-manager ]]; then
  bash tests/scripts/cross-session.sh "$reference" build-libcxx/cosmetic-manager
fi

echo "-- linux-musl: static x86_64 program, its suite, its tarball"
build linux-musl
ctest --preset linux-musl -j "$jobs"
checkTarball linux-musl build-musl x86_64

echo "-- linux-musl-aarch64: static aarch64 program under qemu-user, its tarball"
build linux-musl-aarch64
checkTarball linux-musl-aarch64 build-musl-aarch64 aarch64 qemu-aarch64-static

echo "-- linux-i386: its suite and sessions"
build linux-i386
ctest --preset linux-i386 -j "$jobs"
bash tests/scripts/cross-session.sh "$reference" build-i386/cosmetic-manager

echo "-- linux-s390x (big-endian): its suite and sessions under qemu-user"
build linux-s390x
ctest --preset linux-s390x -j "$jobs"
bash tests/scripts/cross-session.sh "$reference" build-s390x/cosmetic-manager \
  qemu-s390x-static -L /usr/s390x-linux-gnu

for preset in macos-x86_64 macos-arm64; do
  echo "-- $preset: program and test programs built (they cannot run here)"
  build "$preset"
  file "build-$preset/cosmetic-manager" | grep -q 'Mach-O 64-bit' ||
    { echo "build-$preset/cosmetic-manager is no macOS program"; exit 1; }
done
