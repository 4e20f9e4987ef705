#!/usr/bin/env bash
# Gathers what a release page offers into one folder (default dist/): the
# Debian package, the Windows installer and zip, the static Linux tarballs for x86_64
# and aarch64, as the test run made them, with SHA256SUMS beside them in
# sha256sum's format (`sha256sum -c SHA256SUMS` checks a download). The
# -dbgsym package stays out: it serves debuggers, not users.
#   usage: release-artefacts.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=${1:-dist}
version=$(sed -n 's/^project(cosmetic-manager VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
artefacts=(
  "${PACKAGE_BUILD_DIR:-build-package}/cosmetic-manager_${version}_amd64.deb"
  "build-win/cosmetic-manager-$version-windows-x86_64.zip"
  "build-win/cosmetic-manager-$version-windows-x86_64.msi"
  "build-musl/cosmetic-manager-$version-linux-x86_64.tar.gz"
  "build-musl-aarch64/cosmetic-manager-$version-linux-aarch64.tar.gz"
)
rm -rf "$dist" && mkdir -p "$dist"
for artefact in "${artefacts[@]}"; do
  [[ -f "$artefact" ]] || { echo "no $artefact: the run did not make it"; exit 1; }
  cp "$artefact" "$dist/"
done
(cd "$dist" && sha256sum -- * >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
echo "release artefacts in $dist:"
cat "$dist/SHA256SUMS"
