#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plays the light show where no display is reachable: starts Glowdance on a private X server,
saves a screenshot of its window, clicks its push button, and prints what the lock lights did
as the light watcher recorded it.

    python3 scripts/demo-xvfb.py PROGRAM [WATCHER]
"""

import os
import subprocess
import sys

from harness import Session, expected_toggles, wait_for

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "demo")


def line_count(path):
    with open(path) as text:
        return sum(1 for _ in text)


def main(program, watcher):
    os.makedirs(OUT, exist_ok=True)
    text_path = os.path.join(OUT, "lights.txt")
    json_path = os.path.join(OUT, "lights.jsonl")
    picture = os.path.join(OUT, "window.png")
    # One line for the start and one for each toggle of the show.
    lines = 1 + len(expected_toggles((False, False, False)))
    text_watcher = None

    with open(text_path, "w") as text_record, open(json_path, "w") as json_record:
        def watch_as_text(xvfb):
            """A second watcher, for the record in its text form."""
            nonlocal text_watcher
            text_watcher = subprocess.Popen([watcher, "--display", xvfb.display],
                                            stdout=text_record, env=xvfb.env)
            wait_for(lambda: line_count(text_path) >= 1, 30, "the watcher's first line")

        with Session(program, watcher, prepare=watch_as_text, record_to=json_record) as s:
            try:
                s.xvfb.screenshot(s.window, picture)
                print("The show plays on a private X server (Xvfb) that this script started "
                      "for it, not on your display: the lights of your own keyboard stay as they "
                      "are. Clicking Glowdance's push button there.")
                s.click_button()
                s.watcher.wait_for_lines(lines, 30)
                wait_for(lambda: line_count(text_path) >= lines, 30, "the whole text record")
            finally:
                text_watcher.terminate()
                text_watcher.wait(timeout=30)

    print()
    print("What the lock lights did (milliseconds since the watcher started):")
    with open(text_path) as record:
        print(record.read(), end="")
    print()
    print(f"Screenshot of the window: {os.path.relpath(picture)}")
    print(f"The same record as JSON lines: {os.path.relpath(json_path)}")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    program = os.path.abspath(sys.argv[1])
    beside = os.path.join(os.path.dirname(program), "..", "watcher", "glowdance-lights")
    main(program, os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else beside))
