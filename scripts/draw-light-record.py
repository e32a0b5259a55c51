#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws a light watcher's JSON record as three rows of lights over time.

    draw-light-record.py RECORD.jsonl PICTURE.png
"""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

LIGHTS = (("num", "Num Lock"), ("caps", "Caps Lock"), ("scroll", "Scroll Lock"))


def main(record_path, picture_path):
    with open(record_path) as record:
        lines = [json.loads(line) for line in record if line.strip()]
    if len(lines) < 2:
        sys.exit("draw-light-record: the record has no change to draw")
    first, last = lines[1]["ms"], lines[-1]["ms"]
    begin, end = first - 500, last + 500

    figure, axes = plt.subplots(figsize=(9, 2.4), dpi=100)
    for row, (key, name) in enumerate(LIGHTS):
        y = len(LIGHTS) - 1 - row
        axes.broken_barh([(0, (end - begin) / 1000)], (y - 0.35, 0.7), facecolors="#e4e4e4")
        # Each line holds until the next one; the first holds from the left edge.
        for index, line in enumerate(lines):
            start = max(line["ms"], begin)
            stop = lines[index + 1]["ms"] if index + 1 < len(lines) else end
            if line[key] and stop > start:
                axes.broken_barh([((start - begin) / 1000, (stop - start) / 1000)],
                                 (y - 0.35, 0.7), facecolors="#37c837")
        axes.text(-0.1, y, name, ha="right", va="center")
    axes.set_xlim(0, (end - begin) / 1000)
    axes.set_ylim(-0.6, len(LIGHTS) - 0.4)
    axes.set_yticks([])
    axes.set_xlabel("seconds (the first change at 0.5 s)")
    axes.set_title("The lock lights during one show, as glowdance-lights recorded them",
                   fontsize=10)
    for side in ("top", "right", "left"):
        axes.spines[side].set_visible(False)
    figure.tight_layout()
    figure.savefig(picture_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    main(sys.argv[1], sys.argv[2])
