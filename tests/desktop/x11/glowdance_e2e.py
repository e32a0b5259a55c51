#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real glowdance on a private Xvfb, clicked with real pointer events, its lights recorded
by glowdance-lights.

    glowdance_e2e.py --glowdance PATH --watcher PATH CASE
    glowdance_e2e.py --list-cases

CASE is show-NCS (N, C, S each 0 or 1: the lights at the start), click-during-show,
without-xtest, watcher or watcher-stopped-before-its-wait.
"""

import functools
import os
import re
import signal
import subprocess
import tempfile
import time

from harness import Session, Xvfb, Watcher, check, expected_toggles, run_cases
from harness.step_timing import check_step_times

# Memory that other libraries keep to the end of the process, for the sanitizer build's leak
# check at every end of the program.
# Stacks unwound in full, without frame pointers too, so that a suppression finds its frame.
PROGRAM_ENV = {"LSAN_OPTIONS": "suppressions=" + os.path.join(os.path.dirname(__file__),
                                                              "lsan.supp") +
               ":fast_unwind_on_malloc=0"}


def session(args, **options):
    """The program and, unless `watcher=False`, the light watcher on a private Xvfb."""
    watcher = args.watcher if options.pop("watcher", True) else None
    env = dict(PROGRAM_ENV, **options.pop("env", {}))
    return Session(args.glowdance, watcher, env=env, **options)


def describe(lights):
    return "".join("1" if on else "0" for on in lights)


def check_record(record, start, shows):
    """The record after the first line must be the toggles of `shows` whole shows in a row, in
    their order, step by step about 200 ms apart, ending as it began."""
    expected = []
    for show in range(shows):
        expected += [(pauses + 32 * show, lights) for pauses, lights in expected_toggles(start)]
    check(record[0][1] == start, f"the record starts at {describe(record[0][1])}")
    changes = record[1:]
    seen = [describe(lights) for _, lights in changes]
    wanted = [describe(lights) for _, lights in expected]
    check(seen == wanted, f"the lights went\n  {seen}\nnot\n  {wanted}")

    check_step_times([(pauses, ms) for (ms, _), (pauses, _) in zip(changes, expected)])
    check(changes[-1][1] == start, "the show does not end as it began")
    return len(expected)


def play(args, start, clicks_during_show=0):
    shows = 1 + clicks_during_show
    per_show = len(expected_toggles(start))
    with session(args, lights=start) as s:
        s.click_button()
        if clicks_during_show:
            s.watcher.wait_for_lines(1 + 5, 30)  # the first show is under way
            for _ in range(clicks_during_show):
                s.click_button()
        s.watcher.wait_for_lines(1 + shows * per_show, 30 * shows)
        # A click on the banner opens the about box only once no show runs any more.
        s.click_banner()
        s.wait_for_message_box()
        check(s.app.process.poll() is None, f"glowdance ended:\n{s.app.printed()}")
        record = s.watcher.record()
        check(len(record) == 1 + shows * per_show,
              f"{len(record) - 1} changes, not {shows * per_show}")
        check_record(record, start, shows)
        check(s.xvfb.lights() == start, f"xset reports {describe(s.xvfb.lights())} at the end")
    print(f"{shows} show(s) from {describe(start)}: {shows * per_show} toggles as expected")


def read_as_one_line(text):
    """What OCR read of a message box, its lines joined: Qt breaks the text where its layout
    likes (Qt 6.8 beside its taller icon, after "key"), and OCR reads the critical icon as a
    token such as "x}" or "(x)" at the start of the line beside it, which is dropped."""
    icon = re.compile(r"[(\[{]?[xX][)\]}]?")
    words = [word for line in text.splitlines() for index, word in enumerate(line.split())
             if not (index == 0 and icon.fullmatch(word))]
    return " ".join(words)


def without_xtest(args):
    """A server without XTEST: the click reports the error, and the lights stay as they are."""
    start = (False, False, True)  # Num and Caps Lock cannot be set without XTEST
    with session(args, lights=start, server_options=("-extension", "XTEST")) as s:
        check("XTEST" not in s.xvfb.run("xdpyinfo"), "the server still offers XTEST")
        s.click_button(synthetic=True)
        box = s.wait_for_message_box()
        check(s.app.process.poll() is None, "the program ended before its report was read")
        # A new window may take a moment to be drawn (the more under the sanitizers): read
        # until the text is there, or for a while.
        deadline = time.monotonic() + 30
        while True:
            with tempfile.NamedTemporaryFile(suffix=".png") as picture:
                s.xvfb.screenshot(box, picture.name)
                text = subprocess.run(["tesseract", picture.name, "-"], capture_output=True,
                                      text=True, check=True).stdout
            report = "Error 12345: Could not read key states!" in read_as_one_line(text)
            if report or time.monotonic() > deadline:
                break
        check(report, f"the message box reads {text!r}")

        width, height = s.xvfb.geometry(box)
        s.xvfb.click(box, width - 50, height - 23, synthetic=True)  # its OK button
        status = s.app.process.wait(timeout=30)
        # A plain non-zero exit: a signal (such as a sanitizer's abort) does not count.
        check(status > 0, f"the program ended with status {status} after an error")
        record = s.watcher.record()
        check(record == [(record[0][0], start)], f"the lights changed: {record}")
        check(s.xvfb.lights() == start, "xset reports other lights at the end")
    print(f"without XTEST: the report read {text.strip()!r}, status {status}, lights untouched")


def watcher_case(args):
    """The watcher on its own: both formats, its end, and its errors."""
    with Xvfb() as xvfb:
        text = subprocess.Popen([args.watcher, "--display", xvfb.display],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = text.stdout.readline()
        check(first.endswith("  Num off  Caps off  Scroll off\n") and " ms " in first,
              f"first line {first!r}")
        json_watcher = Watcher(args.watcher, xvfb.display, xvfb.env)
        xvfb.run("xdotool", "key", "Caps_Lock")
        line = text.stdout.readline()
        check(line.endswith("  Num off  Caps on   Scroll off\n"), f"after Caps Lock: {line!r}")
        xvfb.run("xset", "led", "named", "Scroll Lock")
        line = text.stdout.readline()
        check(line.endswith("  Num off  Caps on   Scroll on\n"), f"after Scroll Lock: {line!r}")
        json_watcher.wait_for_lines(3, 30)
        states = [lights for _, lights in json_watcher.record()]
        check(states == [(False, False, False), (False, True, False), (False, True, True)],
              f"JSON record {json_watcher.record()}")
        times = [ms for ms, _ in json_watcher.record()]
        check(times == sorted(times), f"times go backwards: {times}")
        json_watcher.stop()
        check(json_watcher.process.returncode == 0, "an interrupted watcher ends with 0")

        timed = subprocess.run([args.watcher, "--display", xvfb.display, "--duration", "300"],
                               capture_output=True, text=True, timeout=30)
        check(timed.returncode == 0 and timed.stdout.count("\n") == 1,
              f"--duration: {timed.returncode}, {timed.stdout!r}")

        xvfb.stop()
        text.wait(timeout=30)
        check(text.returncode == 1 and "lost the connection" in text.stderr.read(),
              f"when the server goes: {text.returncode}")
        # The stopped server's number may already serve another test's server: a number far
        # above those the servers of these tests take has none.
        unused = next(f":{n}" for n in range(60000, 59000, -1)
                      if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock"))
        gone = subprocess.run([args.watcher, "--display", unused], capture_output=True,
                              text=True, timeout=30)
        check(gone.returncode == 1 and "cannot open the X display" in gone.stderr,
              f"without a server: {gone.returncode}, {gone.stderr!r}")
    print("the watcher records, ends and fails as it should")


def watcher_stopped_before_its_wait(args):
    """A stop signal that comes after the watcher's loop has looked at its stop flag and before
    it waits must still end it: the library that GLOWDANCE_DELAYED_WAIT names tells when the
    loop is about to wait, and delays the wait, so that the signal comes just there."""
    library = os.environ.get("GLOWDANCE_DELAYED_WAIT")
    check(library and os.path.exists(library), "GLOWDANCE_DELAYED_WAIT names no library")
    marker = "glowdance-delayed-wait: waiting\n"
    with Xvfb() as xvfb:
        for stop in (signal.SIGINT, signal.SIGTERM):
            # A watcher built with AddressSanitizer wants its runtime first among the libraries;
            # the preloaded one comes before it, which changes nothing the sanitizer checks.
            asan = ":".join(filter(None, (os.environ.get("ASAN_OPTIONS"),
                                          "verify_asan_link_order=0")))
            watcher = subprocess.Popen([args.watcher, "--display", xvfb.display, "--json"],
                                       env=dict(xvfb.env, LD_PRELOAD=library, ASAN_OPTIONS=asan),
                                       stdout=subprocess.PIPE, text=True)
            # XCB waits for the server while it connects, before the first line; the first
            # wait after that line is the loop's.
            lines = iter(watcher.stdout.readline, "")
            first = next((line for line in lines if line != marker), "")
            check(first.startswith("{"), f"the watcher's first line is {first!r}")
            check(next(lines, "") == marker, "the watcher never came to its wait")
            watcher.send_signal(stop)
            try:
                status = watcher.wait(timeout=10)
            except subprocess.TimeoutExpired:
                watcher.kill()
                watcher.wait()
                raise AssertionError(f"the watcher did not end on {stop.name} sent before its "
                                     f"wait") from None
            check(status == 0, f"stopped by {stop.name}, the watcher ended with {status}")
            rest = [line for line in watcher.stdout if line != marker]
            check(rest == [], f"the watcher printed more: {rest}")
    print("a stop signal sent just before the watcher waits ends it with 0")


CASES = {
    **{f"show-{n}{c}{s}": functools.partial(play, start=(n == 1, c == 1, s == 1))
       for n in (0, 1) for c in (0, 1) for s in (0, 1)},
    "click-during-show": functools.partial(play, start=(False, True, False),
                                           clicks_during_show=1),
    "without-xtest": without_xtest,
    "watcher": watcher_case,
    "watcher-stopped-before-its-wait": watcher_stopped_before_its_wait,
}

if __name__ == "__main__":
    run_cases(CASES, __doc__)
