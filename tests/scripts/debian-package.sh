#!/usr/bin/env bash
# Builds the Debian package and its -dbgsym package with Debian's build
# flags into a build directory (package-check.sh checks them; the
# reproducibility check builds them a second time). No root needed.
#   usage: debian-package.sh [BUILD_DIR]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-package}
# What a Debian package build passes (dpkg-buildflags), all hardening on;
# its -ffile-prefix-map makes the source tree "." in the program.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOSMETIC_TESTS=OFF \
  -DCOSMETIC_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/cosmetic-manager_*.deb "$build"/cosmetic-manager-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)
