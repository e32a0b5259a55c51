#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The class of the program's window on X11 is the one its desktop entry names, so that the
desktop matches the running window to its menu entry.

    check-window-class.py PROGRAM DESKTOP_ENTRY
"""

import re
import sys

from xdisplay import Glowdance, Xvfb, run_case


def main():
    program, entry = sys.argv[1:]
    with open(entry) as desktop:
        named = re.findall(r"^StartupWMClass=(.*)$", desktop.read(), flags=re.M)
    if len(named) != 1:
        raise AssertionError(f"{entry} has {len(named)} StartupWMClass lines, not one")
    with Xvfb() as xvfb:
        app = Glowdance(program, xvfb.env)
        try:
            window = xvfb.wait_for_window(Glowdance.WINDOW_TITLE)
            # WM_CLASS(STRING) = "instance", "class"
            shown = re.findall(r'"([^"]*)"', xvfb.run("xprop", "-id", str(window), "WM_CLASS"))
        finally:
            app.stop()
    if len(shown) != 2 or shown[1] != named[0]:
        raise AssertionError(f"the window's WM_CLASS is {shown}, the entry names {named[0]!r}")
    print(f"the window's class {shown[1]!r} is the desktop entry's StartupWMClass")


if __name__ == "__main__":
    run_case(main)
