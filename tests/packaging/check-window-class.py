#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The class of the program's window on X11 is the one its desktop entry names, so that the
desktop matches the running window to its menu entry.

    check-window-class.py PROGRAM DESKTOP_ENTRY
"""

import re
import sys

from harness import Session, check


def main():
    program, entry = sys.argv[1:]
    with open(entry) as desktop:
        named = re.findall(r"^StartupWMClass=(.*)$", desktop.read(), flags=re.M)
    check(len(named) == 1, f"{entry} has {len(named)} StartupWMClass lines, not one")
    with Session(program) as s:
        # WM_CLASS(STRING) = "instance", "class"
        shown = re.findall(r'"([^"]*)"', s.xvfb.run("xprop", "-id", str(s.window), "WM_CLASS"))
    check(len(shown) == 2 and shown[1] == named[0],
          f"the window's WM_CLASS is {shown}, the entry names {named[0]!r}")
    print(f"the window's class {shown[1]!r} is the desktop entry's StartupWMClass")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)
