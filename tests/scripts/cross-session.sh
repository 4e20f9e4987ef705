#!/usr/bin/env bash
# Every byte of a session as with the normal build: each session below runs
# once with the reference program and once with another build's program
# (through an emulator when one is given), both on the real clock in UTC
# and with pipes for their streams, each in a fresh directory; standard
# output and error, the exit status, the data file, its backup and the
# names left in the directory must be the same. The sessions lean on what
# differs between systems: byte order, the width of time and offsets,
# number formatting, the C library's stdio.
# As root, each program also runs the saving sessions in a mount namespace
# whose /dev is empty: no random device, and every save still succeeds.
#   usage: cross-session.sh reference-program program [emulator words...]
set -euo pipefail
reference=$(realpath "$1")
program=$(realpath "$2")
shift 2
emulator=("$@")
export TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | data file before (printf format, "-" for none) | input (printf)
sessions=(
  "every-choice|Old 5 0 2099-01-01\n|1\nRose\n12.5\n1\n2000-01-01\n3\nRose\n4\nOld\n7.25\n1\n5\n6\n2\nOld\n3\nOld\n0\n"
  "chinese|玫瑰 12.5 1 2030-01-01\n|1 百合 8 0 2031-02-03\n3 玫瑰\n4 百合 9.5 1\n5\n2 玫瑰\n0\n"
  "prices|-|1 A 12.345678 1 2030-01-01\n1 B 2500000 0 2030-01-01\n1 C 1e-5 1 2030-01-01\n1 D 1234567 1 2030-01-01\n1 E -0.5 1 2030-01-01\n5\n0\n"
  "past-2038|A 1 1 2037-12-15\nB 2 0 2038-01-19\nC 3 1 2038-02-01\nD 4 0 2106-02-07\nE 5 1 9999-12-31\n|5\n6\n1 F 6 1 2040-02-29\n0\n"
  "damaged|Rose 1 1 2000-01-01\nLily x\n|5\n1 New 1 1 2030-01-01\n0\n"
  "control-bytes|A\x1b[31mB 1 1 2000-01-01\nZ\x1a 2 0 2030-01-01\n|1 A\x1aB 1 1 2030-01-01\n5\n6\n0\n"
  "many|$(for i in $(seq 300); do printf 'N%d %d.25 %d 20%02d-0%d-1%d\\n' "$i" "$i" $((i % 2)) $((i % 100)) $((i % 9 + 1)) $((i % 10)); done)|5\n6\n2 N7\n0\n"
)

# Runs the command in $2 in a fresh directory $1 for session fields $3, $4;
# $5 is "nodev" to run it where /dev is empty.
runOne() {
  local place=$1 command=$2 before=$3 input=$4 where=${5:-}
  mkdir -p "$place/dir"
  if [[ "$before" != "-" ]]; then
    printf -- "$before" >"$place/dir/Cosmetic.txt"
  fi
  printf -- "$input" >"$place/in"
  local status=0
  if [[ "$where" == nodev ]]; then
    unshare --mount --propagation private sh -c \
      'mount -t tmpfs -o size=1m none /dev && cd "$0/dir" &&
       exec $1 <"$0/in" >"$0/out" 2>"$0/err"' "$place" "$command" ||
      status=$?
  else
    (cd "$place/dir" && timeout 60 $command <"$place/in" >"$place/out" \
      2>"$place/err") || status=$?
  fi
  echo "$status" >"$place/status"
  ls -A "$place/dir" >"$place/names"
}

# Whether the runs in $1 and $2 left the same bytes everywhere.
same() {
  local ok=0
  for part in out err status names dir/Cosmetic.txt dir/Cosmetic.txt.bak; do
    if [[ -e "$1/$part" || -e "$2/$part" ]] && ! cmp -s "$1/$part" "$2/$part"; then
      echo "session $(basename "$(dirname "$1")"): $part differs"
      diff <(od -c "$1/$part" 2>&1) <(od -c "$2/$part" 2>&1) | head -20 || true
      ok=1
    fi
  done
  return $ok
}

other="${emulator[*]:+${emulator[*]} }$program"
failed=0
for session in "${sessions[@]}"; do
  IFS='|' read -r name before input <<<"$session"
  runOne "$work/$name/reference" "$reference" "$before" "$input"
  runOne "$work/$name/other" "$other" "$before" "$input"
  same "$work/$name/reference" "$work/$name/other" || failed=1
  if [[ $(id -u) -eq 0 ]]; then
    runOne "$work/$name/nodev" "$other" "$before" "$input" nodev
    same "$work/$name/reference" "$work/$name/nodev" || failed=1
  fi
done
if [[ $failed -ne 0 ]]; then exit 1; fi
echo "$(basename "$program"): ${#sessions[@]} sessions as with the reference${emulator[*]:+ (under ${emulator[0]##*/})}$([[ $(id -u) -eq 0 ]] && echo ', also without /dev')"
