#!/usr/bin/env bash
# The suite on the other POSIX systems' terms, as far as this machine can
# show them: built with clang and libc++, as on macOS and FreeBSD (with
# DWARF 4 debug data, which valgrind 3.19 reads); built without Linux's
# extras (no O_TMPFILE, no renameat2: the BSDs' calls); and the normal
# build run without /proc and on a FUSE file system that has no O_TMPFILE
# (bindfs). The last two need root (a mount namespace, a FUSE mount).
# Usage: posix-variants.sh NORMAL_BUILD_DIR WERROR
set -euo pipefail
cd "$(dirname "$0")/../.."
normal=$1
werror=$2
jobs=$(nproc)

echo "== clang and libc++ build and tests"
cmake -S . -B build-libcxx -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -gdwarf-4" \
  -DCOSMETIC_GTEST_SOURCE=/usr/src/googletest -DCOSMETIC_BENCH=OFF \
  -DCOSMETIC_WERROR="$werror" >/dev/null
cmake --build build-libcxx -j "$jobs"
ctest --test-dir build-libcxx --output-on-failure -j "$jobs"

echo "== build without the Linux extras, as on the BSDs"
cmake -S . -B build-plain -DCOSMETIC_PLAIN_POSIX=ON -DCOSMETIC_BENCH=OFF \
  -DCOSMETIC_WERROR="$werror" >/dev/null
cmake --build build-plain -j "$jobs"
ctest --test-dir build-plain --output-on-failure -j "$jobs"

if [[ $(id -u) -ne 0 ]]; then
  echo "== runs without /proc and on bindfs skipped: they need root"
  exit 0
fi

echo "== without /proc: a mount namespace with an empty one"
# Tests that need strace or valgrind, which need /proc, skip themselves.
unshare --mount --propagation private sh -c \
  'mount -t tmpfs -o size=1m none /proc &&
   exec ctest --test-dir "$0" --output-on-failure -j "$1"' "$normal" "$jobs"

echo "== on a FUSE file system without O_TMPFILE (bindfs)"
fuse=$(mktemp -d)
mkdir "$fuse/real" "$fuse/view"
# Other users too: some tests run the program as nobody.
bindfs -o allow_other "$fuse/real" "$fuse/view"
status=0
TMPDIR="$fuse/view" ctest --test-dir "$normal" --output-on-failure \
  -j "$jobs" || status=$?
fusermount3 -u "$fuse/view" || fusermount -u "$fuse/view" || true
rm -rf "$fuse"
exit $status
