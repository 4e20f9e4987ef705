#!/usr/bin/env bash
# The Windows program in a real console: Wine's console on a terminal
# (tmux), with a Chinese locale, so that the console's code page is 936
# (GBK). Chinese typed at the prompts must reach the program as what was
# typed, show as typed, and be stored as UTF-8, never as GBK.
#   usage: windows-console-test.sh path/to/cosmetic-manager.exe
# Needs wine and tmux; WINEPREFIX and a running wineserver are the
# caller's (run-all.sh starts one), or a scratch prefix is made here.
set -euo pipefail
program=$(realpath "$1")
export WINEDEBUG=-all
if [[ -z "${WINEPREFIX:-}" ]]; then
  export WINEPREFIX=$(mktemp -d)/prefix
fi
work=$(mktemp -d)
session="cosmetic-console-$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most 30 s) until the pane shows the text $1.
waitFor() {
  for _ in $(seq 300); do
    if tmux capture-pane -p -t "$session" | grep -qF -- "$1"; then
      sleep 0.2 # for the program to get to its read
      return 0
    fi
    sleep 0.1
  done
  echo "the console never showed: $1"
  tmux capture-pane -p -t "$session"
  return 1
}

# Types $1 and Enter, as keys (the Chinese as the terminal's UTF-8).
typeLine() { tmux send-keys -t "$session" -l -- "$1"; tmux send-keys -t "$session" Enter; }

# Wine takes its Unix side's character set from the C library's locale,
# which a bare machine may lack: it is made here when it is missing.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  mkdir -p "$work/locale"
  localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 || true
  export LOCPATH="$work/locale"
fi
mkdir "$work/data"

# chcp first, in the same console, to show the code page it runs under.
tmux new-session -d -s "$session" -x 120 -y 50 \
  "cd '$work/data' && export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 TZ=UTC; timeout --foreground 60 wine cmd /c chcp; timeout --foreground 120 wine '$program'; echo \"status=\$?\" > '$work/status'; sleep 30"

waitFor "请选择操作:"
typeLine "1"
waitFor "输入品牌名称:"
typeLine "玫瑰"
waitFor "输入价格:"
typeLine "12.5"
waitFor "输入类型 (1-国产, 0-进口):"
typeLine "1"
waitFor "输入过期日期 (YYYY-MM-DD):"
typeLine "2030-01-01"
waitFor "添加成功!"
typeLine "3"
waitFor "输入要查询的品牌名称:"
typeLine "玫瑰"
waitFor "品牌: 玫瑰"
typeLine "5"
waitFor "品牌: 玫瑰 | 价格: 12.5 | 类型: 国产 | 过期日期: 2030-01-01"
typeLine "0"
waitFor "数据已保存，再见!"
for _ in $(seq 100); do [[ -f "$work/status" ]] && break; sleep 0.1; done
codePage=$(tmux capture-pane -p -S - -t "$session" | grep -m1 -E '[0-9]{3,5} *$' |
  grep -oE '[0-9]{3,5}' || true)
echo "console code page under LANG=zh_CN.UTF-8: ${codePage:-unknown}"

status=$(cat "$work/status" 2>/dev/null || echo "status=none")
if [[ "$status" != "status=0" ]]; then
  echo "the program ended with $status"; exit 1
fi
if ! cmp <(printf '\xe7\x8e\xab\xe7\x91\xb0 12.5 1 2030-01-01\n') \
         "$work/data/Cosmetic.txt"; then
  echo "Cosmetic.txt is not the UTF-8 record:"; od -c "$work/data/Cosmetic.txt"
  exit 1
fi
if [[ $(ls -A "$work/data") != "Cosmetic.txt" ]]; then
  echo "files left beside the data file:"; ls -A "$work/data"; exit 1
fi
if [[ "$codePage" != "936" ]]; then
  echo "the console did not run under code page 936"; exit 1
fi
echo "console: Chinese typed, shown and stored as UTF-8 (code page ${codePage:-unknown})"

# A failed run in the same terminal (the data file is a directory) ends at
# once with status 1: Wine gives it a console of its own, as Explorer
# would, but it was started from a terminal and never waits for Enter.
tmux kill-session -t "$session" 2>/dev/null || true
mkdir -p "$work/failing/Cosmetic.txt"
rm -f "$work/status"
tmux new-session -d -s "$session" -x 120 -y 50 \
  "cd '$work/failing' && export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 TZ=UTC; timeout --foreground 60 wine '$program'; echo \"status=\$?\" > '$work/status'; sleep 30"
waitFor "程序未启动"
for _ in $(seq 100); do [[ -f "$work/status" ]] && break; sleep 0.1; done
status=$(cat "$work/status" 2>/dev/null || echo "status=none (still waiting)")
if [[ "$status" != "status=1" ]]; then
  echo "the failed run in a terminal ended with $status"
  tmux capture-pane -p -t "$session"; exit 1
fi
echo "console: a failed run in a terminal ends at once, without asking for Enter"
