#!/usr/bin/env bash
# The Windows part of the test run (run-all.sh calls it): the program and
# its CTest suite cross-compiled with MinGW-w64 (preset windows-cross) and
# run under Wine; a save killed in its gap (the Wine server held by
# strace); the console test in a terminal with a Chinese locale;
# sessions compared byte for byte with the Linux program; the zip and the
# DLLs that the program imports.
#   usage: windows-all.sh linux-program [ON|OFF for warnings as errors]
# JOBS, when set, bounds the parallel build and test jobs (default: nproc).
# One Wine server for the whole run, in a scratch prefix, so that each
# test starts fast; it works as root with no display and no standard input.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$(realpath "$1")
werror=${2:-OFF}
jobs=${JOBS:-$(nproc)}

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
echo "-- Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 wineboot -i </dev/null >/dev/null 2>&1

echo "-- cross build"
timeout 900 cmake --preset windows-cross -DCOSMETIC_WERROR="$werror" \
  </dev/null >/dev/null
timeout 1800 cmake --build --preset windows-cross -j "$jobs" </dev/null

echo "-- CTest suite under Wine"
timeout 1200 ctest --preset windows-cross -j "$jobs" </dev/null

echo "-- a save killed between its two renames, the gap held by strace"
timeout 300 bash tests/scripts/windows-kill-gap.sh build-win/cosmetic-manager.exe \
  </dev/null

echo "-- console (tmux, code page 936)"
timeout 300 bash tests/scripts/windows-console-test.sh build-win/cosmetic-manager.exe \
  </dev/null

echo "-- sessions byte for byte as on Linux"
timeout 600 bash tests/scripts/windows-parity.sh "$linux" \
  build-win/cosmetic-manager.exe </dev/null

echo "-- zip and imported DLLs"
rm -f build-win/cosmetic-manager-*.zip
timeout 300 cpack --preset windows-cross </dev/null >/dev/null
zip=$(realpath build-win/cosmetic-manager-*.zip)
listing=$(cmake -E tar tf "$zip")
echo "$listing"
expected=(cosmetic-manager.exe README.md)
if [[ -f LICENSE ]]; then expected+=(LICENSE.txt); fi
for file in "${expected[@]}"; do
  grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file"; exit 1; }
done
imports=$(x86_64-w64-mingw32-objdump -p build-win/cosmetic-manager.exe |
  awk '/DLL Name:/ {print $3}' | sort -u)
echo "imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll | \
    shell32.dll | ole32.dll) ;;
    *) echo "the program needs $dll, which Windows does not ship"; exit 1 ;;
  esac
done
# The unzipped folder alone runs it.
unpacked="$scratch/unzipped"
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
folder=$(dirname "$(find "$unpacked" -name cosmetic-manager.exe)")
(cd "$scratch" && printf '0\n' | timeout 60 wine "$folder/cosmetic-manager.exe" |
  grep -q "数据已保存，再见!") || { echo "the unzipped program did not run"; exit 1; }
