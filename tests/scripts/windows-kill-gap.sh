#!/usr/bin/env bash
# A Windows save killed in its gap, under Wine: where the one-step
# replacing rename is refused, a save moves the old file aside, then names
# the new one. strace on the Wine server holds the second rename (and then
# fails it) while the program is killed, which leaves what a kill there
# leaves: no data file, the old one moved aside, the complete new one under
# its temporary name. The next run must put the old file back, load it and
# leave nothing else beside it.
#   usage: windows-kill-gap.sh cosmetic-manager.exe
# WINEPREFIX is set and its server runs (windows-all.sh), with no other
# Wine program running meanwhile: the server's renames are counted.
set -euo pipefail
exe=$(realpath "$1")
skip() { echo "skipped: $*"; exit 0; }
command -v strace >/dev/null || skip "no strace"
key=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
server=""
for proc in /proc/[0-9]*; do
  if [[ "$(readlink "$proc/cwd" 2>/dev/null)" == */"$key" ]]; then
    server=${proc#/proc/}
  fi
done
[[ -n $server ]] || skip "no Wine server of $WINEPREFIX is running"

scratch=$(mktemp -d)
data="$scratch/data"
mkdir "$data"
tracer=""
cleanup() {
  if [[ -n $tracer ]]; then kill "$tracer" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
old='Old 5 0 2099-01-01'
printf '%s\n' "$old" >"$data/Cosmetic.txt"

# The program's process: a Wine loader of this prefix running the
# program (never this script, the shell or timeout(1) around it).
program() {
  for proc in /proc/[0-9]*; do
    [[ "$(readlink "$proc/exe" 2>/dev/null)" == */wine* ]] || continue
    { tr '\0' '\n' <"$proc/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      tr '\0' ' ' <"$proc/cmdline" | grep -q 'cosmetic-manager\.exe'; } \
      2>/dev/null && echo "${proc#/proc/}"
  done
  return 0
}

# The second rename of the server (the new file taking the name) waits
# five seconds and then fails.
strace -qq -p "$server" -e trace=rename \
  -e inject=rename:error=EIO:delay_enter=5000000:when=2 -o "$scratch/trace" &
tracer=$!
for _ in $(seq 100); do
  grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$server/status" && break
  sleep 0.05
done
grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$server/status" ||
  skip "strace could not attach to the Wine server (ptrace refused)"

(cd "$data" && printf '1 New 1 1 2030-01-01\n' |
  timeout 60 wine "$exe" >/dev/null 2>&1) 2>/dev/null &
run=$!
# The gap: the old file moved aside, no data file.
for _ in $(seq 200); do
  if [[ ! -e "$data/Cosmetic.txt" ]] &&
      compgen -G "$data/.Cosmetic.txt.cosmetic-manager-replaced-*" >/dev/null; then
    break
  fi
  sleep 0.02
done
[[ ! -e "$data/Cosmetic.txt" ]] || { echo "the save never reached its gap"; exit 1; }
pids=$(program)
[[ -n $pids ]] || { echo "the program's process was not found"; exit 1; }
kill -9 $pids
wait "$run" || true
kill "$tracer"
wait "$tracer" 2>/dev/null || true
tracer=""

left=$(cd "$data" && ls -A)
echo "what the kill left: $(echo $left)"
[[ $(wc -w <<<"$left") -eq 2 ]] || { echo "not the gap's two files"; exit 1; }

out=$(cd "$data" && printf '0\n' | timeout 60 wine "$exe" 2>"$scratch/err")
[[ "$(cat "$data/Cosmetic.txt")" == "$old" ]] ||
  { echo "the next run did not put the old file back"; cat "$data/Cosmetic.txt"; exit 1; }
[[ "$(cd "$data" && ls -A)" == "Cosmetic.txt" ]] ||
  { echo "left beside the file: $(cd "$data" && ls -A)"; exit 1; }
[[ ! -s "$scratch/err" ]] || { echo "unexpected words:"; cat "$scratch/err"; exit 1; }
grep -q "数据已保存，再见!" <<<"$out" || { echo "the next run did not end well"; exit 1; }
echo "the next run put the old file back and left nothing else"
