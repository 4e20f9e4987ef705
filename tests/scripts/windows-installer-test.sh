#!/usr/bin/env bash
# The Windows installer under Wine (run-all.sh calls it after
# windows-all.sh, which builds build-win): makes the .msi of this version
# and one of the next (the same program), then in a scratch Wine prefix,
# as a user with no administrator rights would: installs it with msiexec,
# finds the Start menu entry and runs its target in its working folder
# (the data folder in Documents, which the install made), upgrades in place
# to the next version, and uninstalls, which leaves the data file and its
# backup as they were.
#   usage: windows-installer-test.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win}")
version=$(sed -n 's/^project(cosmetic-manager VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
next="${version%.*}.$((${version##*.} + 1))"
fail() { echo "installer: $*"; exit 1; }

echo "-- the installer of $version, and one of $next"
cmake --build "$build" --target installer >/dev/null
msi="$build/cosmetic-manager-$version-windows-x86_64.msi"
[[ -f "$msi" ]] || fail "no $msi"
scratch=$(mktemp -d)
newer="$scratch/cosmetic-manager-$next-windows-x86_64.msi"
cmake -DPROGRAM="$build/cosmetic-manager.exe" -DSOURCE_DIR="$PWD" \
  -DVERSION="$next" -DOUTPUT="$newer" \
  -DSTRIP=x86_64-w64-mingw32-strip -P packaging/windows-installer.cmake >/dev/null
productCode() { msiinfo export "$1" Property | sed -n 's/^ProductCode\t//p'; }
[[ -n "$(productCode "$msi")" && "$(productCode "$msi")" != "$(productCode "$newer")" ]] ||
  fail "the two versions have one product code"

# Wine's Documents is a link to $HOME: a home of the test's own.
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$WINEPREFIX"
cleanup() {
  timeout 30 wineserver -k 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$scratch"
}
trap cleanup EXIT
wineserver -p
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
msiexec() { timeout 300 wine msiexec "$@" </dev/null; }

profile="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$profile/AppData/Local/Programs/cosmetic-manager"
entry="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/化妆品管理系统.lnk"
data="$HOME/化妆品库存"

echo "-- install for this user only"
msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i failed"
for file in cosmetic-manager.exe README.md LICENSE.txt; do
  [[ -f "$programs/$file" ]] || fail "no $file in the user's programs folder"
done
cmp -s "$programs/README.md" README.md || fail "README.md differs"
[[ -f "$entry" ]] || fail "no Start menu entry 化妆品管理系统"
[[ -d "$data" ]] || fail "the install made no data folder 化妆品库存 in Documents"

# The entry's target and working folder, from the shell link itself.
readLink() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", d, 0x14)[0]
pos = 0x4C
if flags & 0x1:  # an item id list
    pos += 2 + struct.unpack_from("<H", d, pos)[0]
target = ""
if flags & 0x2:  # link info with the local path
    size, header, _, _, base = struct.unpack_from("<5I", d, pos)
    if header >= 0x24:
        start = pos + struct.unpack_from("<I", d, pos + 28)[0]
        end = start
        while d[end:end + 2] != b"\0\0":
            end += 2
        target = d[start:end].decode("utf-16-le")
    else:
        target = d[pos + base:d.index(b"\0", pos + base)].decode("latin-1")
    pos += size
strings = {}
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"),
                  (0x20, "arguments"), (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", d, pos)[0]
        pos += 2
        width = 2 if flags & 0x80 else 1
        text = d[pos:pos + width * count]
        strings[name] = text.decode("utf-16-le" if width == 2 else "latin-1")
        pos += width * count
print(target)
print(strings.get("folder", ""))
PY
}
mapfile -t link < <(readLink "$entry")
echo "entry: target ${link[0]}, working folder ${link[1]}"
target=$(winepath -u "${link[0]}")
folder=$(winepath -u "${link[1]}")
[[ "$(realpath "$target")" == "$(realpath "$programs/cosmetic-manager.exe")" ]] ||
  fail "the entry starts ${link[0]}"
[[ "$(realpath "$folder")" == "$(realpath "$data")" ]] ||
  fail "the entry works in ${link[1]}"

echo "-- the entry's program in its working folder"
(cd "$folder" && printf '1 Rose 12.5 1 2000-01-01\n0\n' |
  timeout 60 wine "$target" >"$scratch/out.txt" 2>"$scratch/err.txt") ||
  fail "the program failed: $(cat "$scratch/err.txt")"
grep -q "数据已保存，再见!" "$scratch/out.txt" || fail "no goodbye: $(cat "$scratch/out.txt")"
[[ "$(cat "$data/Cosmetic.txt")" == "Rose 12.5 1 2000-01-01" ]] ||
  fail "the data file in Documents\\化妆品库存 is not what was added"
printf 'Old 1 1 2000-01-01\n' >"$data/Cosmetic.txt.bak"
cp "$data/Cosmetic.txt" "$scratch/kept.txt"
cp "$data/Cosmetic.txt.bak" "$scratch/kept.bak"

echo "-- upgrade in place to $next"
msiexec /i "$(winepath -w "$newer")" /qn || fail "the upgrade failed"
# One product of ours stays registered for this user: the newer one.
installed=$(wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s |
  tr -d '\r' | sed -n 's/^ *PackageName *REG_SZ *//p')
[[ "$installed" == "$(basename "$newer")" ]] ||
  fail "installed after the upgrade: $(echo $installed)"
[[ -f "$programs/cosmetic-manager.exe" && -f "$entry" ]] ||
  fail "the upgrade left no program or no Start menu entry"
cmp -s "$data/Cosmetic.txt" "$scratch/kept.txt" || fail "the upgrade changed the data file"
cmp -s "$data/Cosmetic.txt.bak" "$scratch/kept.bak" || fail "the upgrade changed the backup"

echo "-- uninstall: the program goes, the data stays"
msiexec /x "$(winepath -w "$newer")" /qn || fail "msiexec /x failed"
[[ ! -e "$programs" ]] || fail "the program's folder is still there: $(ls "$programs")"
[[ ! -e "$entry" ]] || fail "the Start menu entry is still there"
cmp -s "$data/Cosmetic.txt" "$scratch/kept.txt" || fail "the uninstall changed the data file"
cmp -s "$data/Cosmetic.txt.bak" "$scratch/kept.bak" || fail "the uninstall changed the backup"
echo "installer: installed, ran, upgraded and uninstalled; the data file and its backup kept"
