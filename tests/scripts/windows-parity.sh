#!/usr/bin/env bash
# Every byte of a session as on Linux: each session below runs once with
# the Linux program and once with the Windows program under Wine, both on
# the real clock in UTC and with pipes for their streams, each in a fresh
# directory; standard output, standard error, the exit status, the data
# file and the names left in the directory must be the same.
#   usage: windows-parity.sh linux-program windows-program.exe
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
export WINEDEBUG=-all TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | data file before (printf format, "-" for none) | input (printf)
sessions=(
  "empty|-|"
  "every-choice|Old 5 0 2099-01-01\n|1\nRose\n12.5\n1\n2000-01-01\n3\nRose\n4\nOld\n7.25\n1\n5\n6\n2\nOld\n3\nOld\n0\n"
  "chinese|玫瑰 12.5 1 2030-01-01\n|1 百合 8 0 2031-02-03\n3 玫瑰\n4 百合 9.5 1\n5\n2 玫瑰\n0\n"
  "typed-ahead|-|1 Rose 12.5 1 2000-01-01 0\n"
  "prices|-|1 A 12.345678 1 2030-01-01\n1 B 2500000 0 2030-01-01\n1 C 1e-5 1 2030-01-01\n1 D 1234567 1 2030-01-01\n1 E -0.5 1 2030-01-01\n1 F 0.1e1 1 2030-01-01\n5\n0\n"
  "bad-answers|Old  5 0 2099-01-01\n|1 Rose abc 1 2030-01-01\n1 Rose 1e999 1 2030-01-01\n1 Rose 5 2 x\n4 Old 5 2\n7\n-1\n99999999999 5\n1 Lily 3 0 2023-02-29\n0\n"
  "windows-editor|\xef\xbb\xbfRose 12.5 1 2000-01-01\r\nLily 3 0 2031-01-01\r\n|3 Rose\n5\n0\n"
  "control-bytes|A\x1b[31mB 1 1 2000-01-01\nZ\x1a 2 0 2030-01-01\n|1 A\x1aB 1 1 2030-01-01\n5\n6\n0\n"
  "damaged|Rose 1 1 2000-01-01\nLily x\n|5\n1 New 1 1 2030-01-01\n0\n"
  "end-in-dialog|Old 5 0 2099-01-01\n|4 Old 5"
  "letters-quit|Rose  12.50 1 2000-01-01\n|x 1 Rose 1 1 2000-01-01\n"
  "many|$(for i in $(seq 300); do printf 'N%d %d.25 %d 20%02d-0%d-1%d\\n' "$i" "$i" $((i % 2)) $((i % 100)) $((i % 9 + 1)) $((i % 10)); done)|5\n6\n2 N7\n0\n"
)

# Runs program $2 in a fresh directory $1 for session fields $3 and $4.
runOne() {
  local place=$1 program=$2 before=$3 input=$4
  mkdir -p "$place/dir"
  if [[ "$before" != "-" ]]; then
    printf -- "$before" >"$place/dir/Cosmetic.txt"
  fi
  local status=0
  (cd "$place/dir" && printf -- "$input" |
    timeout 60 ${program} >"$place/out" 2>"$place/err") || status=$?
  echo "$status" >"$place/status"
  ls -A "$place/dir" >"$place/names"
}

failed=0
for session in "${sessions[@]}"; do
  IFS='|' read -r name before input <<<"$session"
  runOne "$work/$name/linux" "$linux" "$before" "$input"
  runOne "$work/$name/windows" "wine $windows" "$before" "$input"
  for part in out err status names dir/Cosmetic.txt dir/Cosmetic.txt.bak; do
    l="$work/$name/linux/$part"
    w="$work/$name/windows/$part"
    if [[ -e "$l" || -e "$w" ]] && ! cmp -s "$l" "$w"; then
      echo "session $name: $part differs between Linux and Windows"
      diff <(od -c "$l" 2>&1) <(od -c "$w" 2>&1) | head -20 || true
      failed=1
    fi
  done
done
if [[ $failed -ne 0 ]]; then exit 1; fi
echo "parity: ${#sessions[@]} sessions byte for byte as on Linux"
