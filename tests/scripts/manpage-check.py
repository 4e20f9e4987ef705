#!/usr/bin/env python3
"""Renders the manual page with man(1) at several widths and checks that it
reads as Chinese typesetting: no blank between two Chinese characters or
Chinese punctuation marks, no hyphenated word (file names above all), and
no warning from groff."""
import os
import re
import subprocess
import sys

# CJK punctuation, ideographs, full-width forms and the curly quotes that
# the page uses as Chinese quotation marks.
CHINESE = "\u2018-\u201d\u3000-\u303f\u3400-\u9fff\uff00-\uffef"
BLANK_BETWEEN = re.compile(f"[{CHINESE}] +[{CHINESE}]")
HYPHEN_AT_END = re.compile(r"[A-Za-z.][-\u2010]$")


def render(page, width):
    env = dict(os.environ, MANWIDTH=str(width), LANG="C.UTF-8",
               MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    result = subprocess.run(["man", "-l", page], env=env, capture_output=True,
                            check=False)
    return result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def problems(page, width):
    text, warnings = render(page, width)
    found = [f"warning: {line}" for line in warnings.splitlines()]
    if "化妆品库存管理程序" not in text:
        found.append("the page did not render")
    for number, line in enumerate(text.splitlines(), 1):
        if BLANK_BETWEEN.search(line):
            found.append(f"line {number}: blank between Chinese: {line}")
        if HYPHEN_AT_END.search(line.rstrip()):
            found.append(f"line {number}: hyphenated: {line}")
    return found


def main():
    page = sys.argv[1]
    failed = False
    for width in (60, 80, 100, 120):
        for problem in problems(page, width):
            print(f"{width} columns: {problem}")
            failed = True
    print("manual page: " + ("problems found" if failed else "clean at 60, 80, 100 and 120 columns"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
