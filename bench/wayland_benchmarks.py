#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Wayland backend's benchmarks on KWin, started headless with the real desktop portal and
KDE's portal backend: the in-process figures of glowdance_wayland_bench, and whole shows of the
real program as KWin's keystate protocol reports them to a watcher that needs no focus.

    wayland_benchmarks.py --build DIR --out FILE [--shows N] [--repetitions N]

Writes one JSON object: {"in_process_us": {name: {median, min, max, ...}}, "shows": {...}};
a part that could not be measured holds {"error": why} instead. Run by run_benchmarks.py; needs
Debian's /usr/bin/python3 (D-Bus through GLib).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from harness import expected_wayland_toggles
from harness.wayland import KEY_ENTER, Glowdance, KWinSession, lock_state, wait_for

from measuring import benchmark_figures, log, package_version

START = (False, False)


def tools(build):
    """The folder of the programs that observe and drive KWin in this build."""
    folder = os.path.join(build, "tests", "harness", "wayland_tools")
    if not os.path.exists(os.path.join(folder, "kwin-keystate-lights")):
        raise RuntimeError(f"{build} has no kwin-keystate-lights")
    return folder


def in_process(session, build, repetitions):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "wayland_bench.json")
        env = dict(session.program_env(), QT_QPA_PLATFORM="wayland")
        done = subprocess.run([os.path.join(build, "bench", "glowdance_wayland_bench"),
                               f"--benchmark_repetitions={repetitions}",
                               f"--benchmark_out={out}", "--benchmark_out_format=json"],
                              env=env, stdout=sys.stderr, stderr=subprocess.PIPE, text=True,
                              timeout=900)
        if done.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"glowdance_wayland_bench failed: {done.stderr.strip()}")
        with open(out, encoding="utf-8") as raw:
            return benchmark_figures(json.load(raw))


def shows(session, build, count):
    """`count` shows from START, one after the other, as the keystate watcher records them; the
    first show that does not go as the show's table says ends the run with where it went
    wrong."""
    expected = expected_wayland_toggles(START)
    session.set_locks(START)
    app = session.glowdance(os.path.join(build, "window", "glowdance"))
    session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
    lengths, intervals = [], []
    for show in range(1, count + 1):
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)
        try:
            # Once the show has begun, the about box opens once it is over; Enter closes it.
            wait_for(lambda: len(session.lights.record()) > before or
                     Glowdance.MESSAGE_BOX_TITLE in session.windows(), 90, "the show to begin")
            if len(session.lights.record()) == before:
                return {"error": f"show {show}: the program reported an error"}
            session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BANNER)
            session.wait_for_window(Glowdance.MESSAGE_BOX_TITLE, timeout=90)
            session.press(KEY_ENTER)
            wait_for(lambda: Glowdance.MESSAGE_BOX_TITLE not in session.windows(), 30,
                     "the about box to close")
            app.check_running()
        except AssertionError as error:
            return {"error": f"show {show}: {error}"}
        # What KWin did last may reach the watcher a moment after the program is done; what
        # never comes shows in the comparison below.
        try:
            wait_for(lambda: len(session.lights.record()) >= before + len(expected), 10,
                     "the show's last changes of the locks")
        except AssertionError:
            pass
        record = session.lights.record()[before:]
        states = [lock_state(obj) for _, obj in record]
        if states != [wanted for _, wanted in expected]:
            first = next((i for i, (state, (_, wanted)) in enumerate(zip(states, expected))
                          if state != wanted), min(len(states), len(expected)))
            return {"error": f"show {show}: KWin reported {len(states)} changes of the locks, "
                             f"the show makes {len(expected)}; change {first + 1} is not the "
                             "show's"}
        steps = {}
        for (_, obj), (pauses, _) in zip(record, expected):
            steps.setdefault(pauses, obj["ms"])  # a step's time is that of its first toggle
        ordered = sorted(steps.items())
        lengths.append(ordered[-1][1] - ordered[0][1])
        # Steps that change only Scroll Lock show nothing: a gap over several pauses counts as
        # as many intervals of its mean.
        for (p1, t1), (p2, t2) in zip(ordered, ordered[1:]):
            intervals += [(t2 - t1) / (p2 - p1)] * (p2 - p1)
    return {"lengths_ms": lengths, "intervals_ms": intervals}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--shows", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    results = {"packages": {name: package_version(name) for name in
                            ("kwin-wayland", "xdg-desktop-portal", "xdg-desktop-portal-kde")}}
    began = time.monotonic()
    with KWinSession(tools(build)) as session:
        log("the Wayland backend's in-process benchmarks on KWin")
        try:
            results["in_process_us"] = in_process(session, build, args.repetitions)
        except RuntimeError as error:
            results["in_process_us"] = {"error": str(error)}
    with KWinSession(tools(build)) as session:
        log(f"{args.shows} shows of the real program on KWin")
        results["shows"] = shows(session, build, args.shows)
    results["seconds"] = time.monotonic() - began
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump(results, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
