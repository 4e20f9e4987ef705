#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the installed program in a
# scratch directory, checks its output and data file, and removes it again.
# Needs root (dpkg -i).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DCOSMETIC_TESTS=OFF \
  -DCOSMETIC_BENCH=OFF >/dev/null
cmake --build $build -j "$(nproc)"
(cd $build && cpack -G DEB >/dev/null)
deb=$(ls $build/cosmetic-manager_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends Maintainer
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || { echo "no Depends on libc6"; exit 1; }

trap 'dpkg -r cosmetic-manager >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null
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
