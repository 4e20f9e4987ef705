#!/usr/bin/env bash
# Installs, on Debian 12 and as root, everything the build and the whole
# test run need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ make cmake libgtest-dev googletest libbenchmark-dev \
  faketime strace tzdata valgrind time \
  clang libclang-rt-14-dev clang-format clang-tidy cppcheck \
  libc++-14-dev libc++abi-14-dev bindfs fuse3 \
  mandoc man-db groff-base dpkg-dev file lintian python3 util-linux \
  g++-mingw-w64-x86-64 wine wine64 tmux locales
# A locale with a decimal comma, for the test that the user's locale never
# changes how a price is read or written.
localedef -i de_DE -f UTF-8 de_DE.UTF-8
