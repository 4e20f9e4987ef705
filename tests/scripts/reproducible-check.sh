#!/usr/bin/env bash
# The release artefacts built a second time and compared byte for byte
# with those of the test run (run-all.sh calls it after
# release-artefacts.sh): the Debian package and its -dbgsym package, the
# Windows installer and zip, and both static tarballs. The second build
# varies what Debian's reprotest varies: a fresh clone of the same commit
# (with the work tree's changes) at a path of another length, on tmpfs,
# later, in another time zone, under another umask, as another user
# (nobody, with a home of its own). Only what the artefacts need is built
# (no tests), and Zig starts from a copy of this user's cache. When they differ, diffoscope says where.
# Needs root (to build as another user).
#   usage: reproducible-check.sh [DIST] [PACKAGE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "${1:-dist}")
package=$(realpath "${2:-${PACKAGE_BUILD_DIR:-build-package}}")
version=$(sed -n 's/^project(cosmetic-manager VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
first=("$dist"/*.deb "$dist"/*.msi "$dist"/*.zip "$dist"/*.tar.gz
       "$package/cosmetic-manager-dbgsym_${version}_amd64.ddeb")
for artefact in "${first[@]}"; do
  [[ -f "$artefact" ]] || { echo "no $artefact: the run did not make it"; exit 1; }
done

# tmpfs: /dev/shm where it is one, else a scratch folder (said so).
base=/dev/shm
if [[ "$(stat -f -c %T "$base" 2>/dev/null)" != tmpfs ]]; then
  base=${TMPDIR:-/tmp}
  echo "note: no tmpfs at /dev/shm; the second build is on $(stat -f -c %T "$base")"
fi
scratch=$(mktemp -d "$base/cosmetic-reproduce-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
clone="$scratch/a-second-build-of-cosmetic-manager"
while [[ ${#clone} -eq ${#PWD} ]]; do clone+="-again"; done
# (This clone may belong to another user than the one running the check.)
here() { git -c safe.directory="$PWD" "$@"; }
here clone -q --no-local --no-hardlinks "$PWD" "$clone"
git -C "$clone" checkout -q --detach "$(here rev-parse HEAD)"
# The work tree's changes to tracked files, and its new files.
here diff HEAD --binary | git -C "$clone" apply --allow-empty
here ls-files -z --others --exclude-standard | xargs -0r cp --parents -t "$clone"
# The home on disk (Zig's cache is large), with a copy of this user's Zig
# cache: the C and C++ libraries Zig builds for each target are the
# toolchain's, and building them anew would triple the step's time.
home=$(mktemp -d)
trap 'rm -rf "$scratch" "$home"' EXIT
chmod 755 "$home"
zig=/opt/zig-0.11.0/zig
zigCache=$("$zig" env | sed -n 's/^ *"global_cache_dir": "\(.*\)",\?$/\1/p')
if [[ -d "$zigCache" ]]; then
  mkdir -p "$home/.cache"
  cp -a "$zigCache" "$home/.cache/zig"
fi
chown -R nobody:nogroup "$clone" "$home"

user=nobody zone=Pacific/Kiritimati mask=0077
started=$SECONDS
echo "-- second build: $clone as $user, TZ=$zone, umask $mask, on $(stat -f -c %T "$scratch")"
log="$scratch/build.log"
# One build step as that user; its output goes to the log.
asUser() {
  setpriv --reuid="$(id -u $user)" --regid="$(id -g $user)" --clear-groups -- \
    env -i PATH="$PATH" HOME="$home" TZ="$zone" LANG=C.UTF-8 \
    sh -c "umask $mask && cd '$clone' && $*" >>"$log" 2>&1 ||
    { tail -n 40 "$log"; echo "the second build failed: $*"; exit 1; }
}
asUser bash tests/scripts/debian-package.sh build-package
for preset in windows-cross linux-musl linux-musl-aarch64; do
  asUser cmake --preset $preset -DCOSMETIC_TESTS=OFF
  asUser cmake --build --preset $preset -j "$(nproc)" --target cosmetic-manager
  asUser cpack --preset $preset
done
asUser cmake --build --preset windows-cross --target installer
echo "-- built in $((SECONDS - started)) s"

second=("$clone/build-package/cosmetic-manager_${version}_amd64.deb"
        "$clone/build-win/cosmetic-manager-$version-windows-x86_64.msi"
        "$clone/build-win/cosmetic-manager-$version-windows-x86_64.zip"
        "$clone/build-musl/cosmetic-manager-$version-linux-x86_64.tar.gz"
        "$clone/build-musl-aarch64/cosmetic-manager-$version-linux-aarch64.tar.gz"
        "$clone/build-package/cosmetic-manager-dbgsym_${version}_amd64.ddeb")
# diffoscope reads no .msi: its summary, its tables and its files are
# compared one by one instead.
explainInstaller() {
  local a=$1 b=$2 table
  diff <(msiinfo suminfo "$a") <(msiinfo suminfo "$b") || true
  for table in $(msiinfo tables "$a"); do
    diff <(msiinfo export "$a" "$table") <(msiinfo export "$b" "$table") |
      sed "s/^/$table: /" || true
  done
  mkdir -p "$scratch/msi-a" "$scratch/msi-b"
  msiextract -C "$scratch/msi-a" "$a" >/dev/null
  msiextract -C "$scratch/msi-b" "$b" >/dev/null
  diffoscope --text - "$scratch/msi-a" "$scratch/msi-b" | head -n 100 || true
}
differ=0
for artefact in "${first[@]}"; do
  name=$(basename "$artefact")
  again=""
  for candidate in "${second[@]}"; do
    [[ "$(basename "$candidate")" == "$name" ]] && again=$candidate
  done
  [[ -n "$again" && -f "$again" ]] || { echo "the second build made no $name"; exit 1; }
  if cmp -s "$artefact" "$again"; then
    echo "same bytes: $name $(sha256sum "$artefact" | cut -c1-16)…"
  else
    echo "DIFFERENT: $name"
    if [[ "$name" == *.msi ]]; then
      explainInstaller "$artefact" "$again"
    else
      diffoscope --text - "$artefact" "$again" | head -n 200 || true
    fi
    differ=1
  fi
done
[[ $differ -eq 0 ]] || { echo "the artefacts are not reproducible"; exit 1; }
echo "every release artefact is the same when built again"
