#!/usr/bin/env bash
# Builds the Debian package and its -dbgsym package (debian-package.sh),
# has lintian check them, installs them, runs the installed program
# in a scratch directory, checks its output and data file, its debug
# symbols and its version, and removes the packages again.
# Needs root (dpkg -i). PACKAGE_BUILD_DIR names the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PACKAGE_BUILD_DIR:-build-package}
bash tests/scripts/debian-package.sh "$build"
deb=$(ls "$build"/cosmetic-manager_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends Maintainer
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || { echo "no Depends on libc6"; exit 1; }

# No lintian error or warning on any package built (info and pedantic
# tags are shown). lintian warns when run as root unless told it is meant.
asRoot=()
if [[ $(id -u) -eq 0 ]]; then asRoot=(--allow-root); fi
lintian "${asRoot[@]}" --pedantic --display-info --fail-on error,warning \
  "$build"/cosmetic-manager*_*.*deb ||
  { echo "lintian found errors or warnings"; exit 1; }
dbgsym=$(ls "$build"/cosmetic-manager-dbgsym_*.ddeb)

trap 'dpkg -r cosmetic-manager-dbgsym cosmetic-manager >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" "$dbgsym" >/dev/null
# The user guide is in the documentation folder, as in the tarballs.
cmp -s /usr/share/doc/cosmetic-manager/README.md README.md ||
  { echo "no README.md in /usr/share/doc/cosmetic-manager"; exit 1; }
# One version: the package's, the change log's newest and the manual page's.
version=$(dpkg-deb --field "$deb" Version)
logged=$(zcat /usr/share/doc/cosmetic-manager/changelog.gz |
  dpkg-parsechangelog -l - -S Version)
paged=$(zcat /usr/share/man/man1/cosmetic-manager.1.gz |
  sed -n 's/^\.TH .*"cosmetic-manager \([^"]*\)".*/\1/p')
[[ "$logged" == "$version" && "$paged" == "$version" ]] || {
  echo "versions disagree: package $version, changelog $logged, manual page $paged"
  exit 1
}
# The program's debug symbols are where debuggers look for its build id.
buildId=$(readelf -n /usr/bin/cosmetic-manager | sed -n 's/^ *Build ID: //p')
debug=/usr/lib/debug/.build-id/${buildId:0:2}/${buildId:2}.debug
# (grep reads it all: readelf, cut short by grep -q, would fail the pipe.)
readelf -S "$debug" 2>/dev/null | grep '\.debug_info' >/dev/null ||
  { echo "no debug symbols for /usr/bin/cosmetic-manager in $debug"; exit 1; }
scratch=$(mktemp -d)
cd "$scratch"
printf '1 Rose 12.5 1 2000-01-01\n6\n0\n' |
  env TZ=UTC LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \
    FAKETIME="2025-03-05 12:00:00" cosmetic-manager >out.txt
menu=$'\n===== 化妆品管理系统 =====\n当前时间: 2025-03-05\n1. 添加化妆品\n2. 删除化妆品\n3. 查询化妆品\n4. 修改化妆品\n5. 显示所有化妆品\n6. 查找临期化妆品\n0. 退出系统\n=========================\n请选择操作: '
expected="${menu}输入品牌名称: 输入价格: 输入类型 (1-国产, 0-进口): 输入过期日期 (YYYY-MM-DD): 添加成功!
${menu}品牌: Rose | 过期日期: 2000-01-01
${menu}数据已保存，再见!"
[[ "$(cat out.txt; echo x)" == "${expected}"$'\n'x ]] || { echo "unexpected output:"; cat out.txt; exit 1; }
[[ "$(cat Cosmetic.txt)" == "Rose 12.5 1 2000-01-01" ]] || { echo "unexpected data file"; exit 1; }
[[ "$(command -v cosmetic-manager)" == /usr/bin/cosmetic-manager ]]
test -f /usr/share/man/man1/cosmetic-manager.1.gz
MANWIDTH=80 man cosmetic-manager 2>&1 >/dev/null | (! grep .) || { echo "man warns"; exit 1; }
MANWIDTH=80 man cosmetic-manager 2>/dev/null | grep -q '化妆品库存管理程序'
cd / && rm -rf "$scratch"
echo "package check passed"
