#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Wayland backend's benchmarks on the compositors that the tests start headless, each with
the real desktop portal: KWin with KDE's portal backend, and mutter with the tests' backend that
grants at once and forwards to mutter's own remote desktop (GNOME's backend would wait for a
person's answer). On each, the in-process figures of glowdance_wayland_bench and whole shows of
the real program: on KWin as its keystate protocol reports them to a watcher that needs no
focus, on mutter as the portal backend forwards the lock presses to mutter, checked against
what mutter then tells the program's window.

    wayland_benchmarks.py --build DIR --out FILE [--shows N] [--repetitions N]

Writes one JSON object, {compositor: {"packages": {...}, "in_process_us": {name: {median, min,
max, ...}}, "shows": {...}}}; a part that could not be measured holds {"error": why} instead.
Run by run_benchmarks.py; needs Debian's /usr/bin/python3 (D-Bus through GLib).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

from harness import expected_wayland_toggles
from harness.wayland import (KEY_ENTER, Glowdance, KWinSession, MutterSession, Timeout,
                             lock_state, wait_for)

from measuring import benchmark_figures, log, package_version

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "desktop", "wayland"))
import wayland_e2e  # noqa: E402  (the end-to-end cases' way of driving mutter)

START = (False, False)
# KDE's portal from Plasma 6 on asks whether the program may control the input, in a dialog of
# this title whose default button allows it; that of Plasma 5.27 asks nothing.
KDE_QUESTION = "Remote control requested"
PACKAGES = {
    "kwin": ("kwin-wayland", "xdg-desktop-portal", "xdg-desktop-portal-kde"),
    "mutter": ("mutter", "xdg-desktop-portal"),
}


def tools(build):
    """The folder of the programs that observe and drive the compositors in this build."""
    folder = os.path.join(build, "tests", "harness", "wayland_tools")
    if not os.path.exists(os.path.join(folder, "kwin-keystate-lights")):
        raise RuntimeError(f"{build} has no kwin-keystate-lights")
    return folder


def kwin_asks():
    """Whether the KWin here comes with a KDE portal that asks (Plasma 6 on)."""
    version = package_version("kwin-wayland").split(":")[-1]
    return version.split(".")[0].isdigit() and int(version.split(".")[0]) >= 6


class KdeQuestion:
    """Answers KDE's question with Enter, as a person would, whenever KWin's active window is
    the question; again after a while, in case the dialog took the first press before it was
    ready. Does nothing where no question comes (other compositors, Plasma 5)."""

    AGAIN_S = 2

    def __init__(self, session):
        self.session = session if isinstance(session, KWinSession) and kwin_asks() else None
        self.answered_at = None
        self.active = None

    def answer_if_asked(self):
        if self.session is None:
            return
        self.session.windows()  # tells the active window
        self.active = self.session.active_window
        if self.active == KDE_QUESTION and (
                self.answered_at is None or time.monotonic() - self.answered_at > self.AGAIN_S):
            self.session.press(KEY_ENTER)
            self.answered_at = time.monotonic()

    def pending(self):
        """Whether a question may still come or stand: none here, or one answered and gone."""
        return self.session is not None and (self.answered_at is None or
                                             self.active == KDE_QUESTION)


def in_process(session, build, repetitions):
    """glowdance_wayland_bench's figures. Its first read opens the portal's session, before any
    benchmark; a question that this puts is answered, and KWin is asked for its windows only
    until it is gone (or the first figure is printed), so not while a benchmark runs."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "wayland_bench.json")
        env = dict(session.program_env(), QT_QPA_PLATFORM="wayland")
        bench = subprocess.Popen([os.path.join(build, "bench", "glowdance_wayland_bench"),
                                  f"--benchmark_repetitions={repetitions}",
                                  f"--benchmark_out={out}", "--benchmark_out_format=json"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        begun = threading.Event()
        errors = []

        def copy(stream, into, mark):
            for line in stream:
                into.append(line) if into is not None else sys.stderr.write(line)
                if mark:
                    begun.set()
        readers = [threading.Thread(target=copy, args=(bench.stdout, None, True), daemon=True),
                   threading.Thread(target=copy, args=(bench.stderr, errors, False),
                                    daemon=True)]
        for reader in readers:
            reader.start()
        question = KdeQuestion(session)
        try:
            while question.pending() and not begun.wait(0.5) and bench.poll() is None:
                question.answer_if_asked()
            bench.wait(timeout=900)
        finally:
            if bench.poll() is None:
                bench.kill()
                bench.wait()
        for reader in readers:
            reader.join(timeout=30)
        if bench.returncode != 0 or not os.path.exists(out):
            raise RuntimeError("glowdance_wayland_bench failed: " + "".join(errors).strip())
        with open(out, encoding="utf-8") as raw:
            return benchmark_figures(json.load(raw))


def step_times(times, expected):
    """The show's length and step intervals from `times[i]`, when the i-th toggle of `expected`
    came. Each step is timed by its first toggle; steps that change only Scroll Lock show
    nothing, so a gap over several pauses counts as as many intervals of its mean."""
    steps = {}
    for ms, (pauses, _) in zip(times, expected):
        steps.setdefault(pauses, ms)
    ordered = sorted(steps.items())
    intervals = []
    for (p1, t1), (p2, t2) in zip(ordered, ordered[1:]):
        intervals += [(t2 - t1) / (p2 - p1)] * (p2 - p1)
    return ordered[-1][1] - ordered[0][1], intervals


def kwin_shows(session, build, count):
    """`count` shows from START, one after the other, as the keystate watcher records them; the
    first show that does not go as the show's table says ends the run with where it went
    wrong."""
    expected = expected_wayland_toggles(START)
    session.set_locks(START)
    app = session.glowdance(os.path.join(build, "window", "glowdance"))
    session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
    question = KdeQuestion(session)
    lengths, intervals = [], []
    for show in range(1, count + 1):
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)

        def begun():
            if len(session.lights.record()) > before:
                return True
            if Glowdance.MESSAGE_BOX_TITLE in session.windows():
                return True
            question.answer_if_asked()
            return False
        try:
            # Once the show has begun, the about box opens once it is over; Enter closes it.
            wait_for(begun, 90, "the show to begin")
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
        length, mine = step_times([obj["ms"] for _, obj in record], expected)
        lengths.append(length)
        intervals += mine
    return {"lengths_ms": lengths, "intervals_ms": intervals}


def mutter_shows(session, build, count):
    """`count` shows from START, each timed by the lock presses as the portal backend forwards
    them to mutter, and checked against the lock states that mutter tells the program's window
    (its protocol log); the first show that does not go as the show's table says ends the run
    with where it went wrong."""
    expected = expected_wayland_toggles(START)
    session.set_locks(START)
    args = argparse.Namespace(glowdance=os.path.join(build, "window", "glowdance"))
    app = wayland_e2e.mutter_program(session, args)
    wayland_e2e.wait_for_focus(app)
    lengths, intervals = [], []
    for show in range(1, count + 1):
        before = len(wayland_e2e.lock_presses(session.forwarded()))
        told = len(wayland_e2e.told_locks(app))
        boxes = len([t for t in wayland_e2e.titles(app) if t == Glowdance.MESSAGE_BOX_TITLE])

        def presses():
            return wayland_e2e.lock_presses(session.forwarded())[before:]
        try:
            wayland_e2e.click_program(session, app, Glowdance.BUTTON)

            def begun():
                app.check_running()
                return presses() or boxes < len(
                    [t for t in wayland_e2e.titles(app) if t == Glowdance.MESSAGE_BOX_TITLE])
            wait_for(begun, 90, "the show to begin")
            if not presses():
                return {"error": f"show {show}: the program reported an error"}
            # The window is where the button was: a click on the banner once the show has
            # begun, answered once it is over; Enter closes the about box.
            session.click_in(Glowdance.SIZE, *Glowdance.BANNER)
            wayland_e2e.wait_for_box_focus(app, boxes + 1, 90)
            entered = len(wayland_e2e.KEYBOARD_ENTER.findall(app.printed()))
            session.press(KEY_ENTER)
            # The window has the keyboard again once the box is gone.
            wait_for(lambda: len(wayland_e2e.KEYBOARD_ENTER.findall(app.printed())) > entered,
                     30, "the about box to close")
            app.check_running()
        except AssertionError as error:
            return {"error": f"show {show}: {error}"}
        try:
            wait_for(lambda: len(presses()) >= len(expected) and
                     len(wayland_e2e.told_locks(app)) >= told + len(expected), 10,
                     "the show's last lock presses")
        except Timeout:
            pass
        forwarded = presses()
        seen = wayland_e2e.told_locks(app)[told:]
        if len(forwarded) != len(expected) or seen != [wanted for _, wanted in expected]:
            return {"error": f"show {show}: {len(forwarded)} lock presses reached mutter and "
                             f"mutter told the window {len(seen)} changes of the locks; the "
                             f"show makes {len(expected)}"}
        length, mine = step_times([ms for ms, _ in forwarded], expected)
        lengths.append(length)
        intervals += mine
    return {"lengths_ms": lengths, "intervals_ms": intervals}


SESSIONS = {"kwin": (KWinSession, kwin_shows), "mutter": (MutterSession, mutter_shows)}


def compositor(name, build, shows_count, repetitions):
    """One compositor's figures, or why it has none."""
    session_class, shows = SESSIONS[name]
    results = {"packages": {package: package_version(package) for package in PACKAGES[name]}}
    began = time.monotonic()
    try:
        with session_class(tools(build)) as session:
            log(f"the Wayland backend's in-process benchmarks on {name}")
            try:
                results["in_process_us"] = in_process(session, build, repetitions)
            except RuntimeError as error:
                results["in_process_us"] = {"error": str(error)}
        with session_class(tools(build)) as session:
            log(f"{shows_count} shows of the real program on {name}")
            results["shows"] = shows(session, build, shows_count)
    except (AssertionError, OSError, RuntimeError, subprocess.SubprocessError) as error:
        return dict(results, error=f"the session on {name} failed: {error}")
    results["seconds"] = time.monotonic() - began
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--shows", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    results = {name: compositor(name, build, args.shows, args.repetitions) for name in SESSIONS}
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump(results, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
