#!/usr/bin/env bash
# Builds the program and runs every test: static checks, the normal build's
# suite (unit, end-to-end, fixed-clock and valgrind tests), the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# libFuzzer target for FUZZ_SECONDS (default 60) from its seed corpus, the
# manual page lint, a build without GoogleTest, (as root) the Debian
# package check, the Windows build with its tests under Wine
# (tests/scripts/windows-all.sh), the other Linux builds (static musl for
# x86_64 and aarch64, i386, s390x under qemu-user) with their suites and
# tarballs and the macOS builds (tests/scripts/posix-cross.sh), the
# Windows installer under Wine, and (as root) the release artefacts with
# their checksums in dist/, built a second time elsewhere and compared.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzzSeconds=${FUZZ_SECONDS:-60}
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
needed=(cmake g++ clang++ faketime strace valgrind clang-format clang-tidy
        cppcheck mandoc man preconv dpkg-deb lintian python3 setpriv
        unshare bindfs
        x86_64-w64-mingw32-g++-posix wine wineserver tmux localedef
        i686-linux-gnu-g++ s390x-linux-gnu-g++ qemu-s390x-static
        qemu-aarch64-static npm wixl msibuild msiinfo diffoscope)
missing=()
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -f /usr/include/gtest/gtest.h ]] || missing+=(GoogleTest)
[[ -f /usr/lib/llvm-14/include/c++/v1/iostream ]] || missing+=(libc++)
[[ -x /opt/zig-0.11.0/zig ]] || missing+=(Zig)
dpkg -s libc6-dbg:i386 >/dev/null 2>&1 || missing+=(libc6-dbg:i386)
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "== installing what is missing: ${missing[*]}"
    bash tests/install-deps.sh
  else
    echo "missing: ${missing[*]}; install them with tests/install-deps.sh (as root)"
    exit 1
  fi
fi
# The product's sources that this system compiles (the test build's fixed
# clock aside).
mapfile -t product < <(ls src/*.cpp src/platform/*.cpp src/platform/posix/*.cpp |
                       grep -v fixed_clock)

echo "== format"
clang-format --dry-run --Werror src/*.cpp src/*.h src/platform/*.cpp \
  src/platform/*.h src/platform/posix/*.cpp src/platform/windows/*.cpp \
  src/platform/windows/*.h tests/*/*.cpp tests/*/*.h \
  fuzz/*.cpp fuzz/*.h bench/*.cpp

echo "== normal build and tests"
cmake -S . -B build -DCOSMETIC_WERROR=$werror \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== clang-tidy and cppcheck"
clang-tidy -p build --quiet "${product[@]}"
cppcheck --enable=warning,performance,portability,style --error-exitcode=1 \
  --inline-suppr --std=c++17 --quiet --suppress=missingIncludeSystem -I src \
  "${product[@]}"

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCOSMETIC_SANITIZE=ON -DCOSMETIC_BENCH=OFF \
  -DCOSMETIC_WERROR=$werror >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

bash tests/scripts/posix-variants.sh build "$werror"

echo "== fuzzing, ${fuzzSeconds}s per target"
CXX=clang++ cmake -S . -B build-fuzz -DCOSMETIC_FUZZ=ON -DCOSMETIC_TESTS=OFF \
  -DCOSMETIC_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
pids=()
for target in date_rule load console console_text; do
  work=$(mktemp -d)
  ./build-fuzz/fuzz/fuzz_$target -max_total_time="$fuzzSeconds" \
    -print_final_stats=1 -artifact_prefix=build-fuzz/ "$work" \
    fuzz/corpus/$target >"build-fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then status=1; fi
done
for target in date_rule load console console_text; do
  grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/$target.log" |
    sed "s/^/$target: /" || true
done
if [[ $status -ne 0 ]]; then
  tail -n 40 build-fuzz/*.log
  echo "fuzzing found a failure"; exit 1
fi
echo "== manual page"
# How man(1) shows it at 60 to 120 columns is a CTest test of the normal build.
mandoc -T lint -W warning docs/cosmetic-manager.1
preconv docs/cosmetic-manager.1 | groff -ww -z -man -Tutf8

echo "== build without GoogleTest"
configured=$(cmake -S . -B build-nogtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCOSMETIC_WERROR=$werror 2>&1)
grep -F "tests/install-deps.sh" <<<"$configured" ||
  { echo "configure did not name tests/install-deps.sh"; exit 1; }
cmake --build build-nogtest -j "$jobs" --target cosmetic-manager >/dev/null
scratch=$(mktemp -d)
(cd "$scratch" && printf '0\n' | "$OLDPWD/build-nogtest/cosmetic-manager") |
  grep -q "数据已保存，再见!" || { echo "the program did not run"; exit 1; }
rm -rf "$scratch"

if [[ $(id -u) -eq 0 ]]; then
  echo "== Debian package"
  bash tests/scripts/package-check.sh
else
  echo "== Debian package check skipped: dpkg -i needs root"
fi
echo "== Windows: cross build, its suite under Wine, console, parity, zip"
bash tests/scripts/windows-all.sh build/cosmetic-manager "$werror"
echo "== Windows installer under Wine: install, run, upgrade, uninstall"
bash tests/scripts/windows-installer-test.sh build-win
echo "== other Linux systems and macOS: builds, suites, sessions, tarballs"
bash tests/scripts/posix-cross.sh build/cosmetic-manager
if [[ $(id -u) -eq 0 ]]; then
  echo "== release artefacts and their checksums"
  bash tests/scripts/release-artefacts.sh
  echo "== the release artefacts built again elsewhere, byte for byte"
  bash tests/scripts/reproducible-check.sh dist
else
  echo "== release artefacts skipped: the Debian package needs root"
fi
echo "all checks passed"
