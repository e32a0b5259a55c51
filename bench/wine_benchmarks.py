# SPDX-License-Identifier: MIT
"""The Windows program under Wine, each part on a private Xvfb: start-ups of glowdance.exe and of
a minimal Win32 window built the same way, to their first mapped window; and whole shows as a
low-level keyboard hook in a process of its own (glowdance-key-observer) sees them.
"""

import json
import os
import subprocess
import tempfile

from harness import PAUSES, Timeout, wine_show
from harness.wine import WineSession

# Dark at the start, so the first step is the first blink and the last puts all three off.
START = (False, False, False)
# A click that the program takes starts its show at once, or once the show before it is over,
# which it is when the next click comes; one that has started nothing after this long was lost.
# Under Wine 10 on a loaded machine one sometimes is.
NO_SHOW_S = 10
CLICKS = 3


def programs(windows_build):
    return {
        "glowdance": os.path.join(windows_build, "window", "win32", "glowdance.exe"),
        "minimal": os.path.join(windows_build, "bench", "glowdance-minimal-win32.exe"),
        "observer": os.path.join(windows_build, "tests", "harness", "wine_tools",
                                 "glowdance-key-observer.exe"),
    }


def startups(probe, wine, windows_build, prefix, count, log):
    """Start-ups of each program, alternating, to its first mapped top-level window (and the
    processor time its process had had by then, in a second dictionary), after one
    of each that is not counted. One wineserver stays up for all of them, as Windows does between
    programs, so each start pays for the program and Wine's loading of it, not for Wine's own
    start."""
    exes = programs(windows_build)
    runs = {"glowdance": [], "minimal": []}
    cpu = {"glowdance": [], "minimal": []}
    with WineSession(wine, prefix) as session:
        log(f"{count} start-ups of each Windows program under Wine on Xvfb {session.xvfb.display}")
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=session.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for round_ in range(count + 1):
                order = list(runs) if round_ % 2 == 0 else list(reversed(runs))
                for name in order:
                    # Into a file, not a pipe: the Wine processes that a start brings up
                    # (explorer.exe, services) inherit the output and outlive the program.
                    with tempfile.TemporaryFile(mode="w+") as out:
                        done = subprocess.run([probe, "--settle-ms", "300", "--", wine,
                                               exes[name]], env=session.env, stdout=out,
                                              stderr=subprocess.STDOUT, timeout=120)
                        out.seek(0)
                        printed = out.read()
                    lines = [line for line in printed.splitlines()
                             if line.startswith('{"map_ms"')]
                    if done.returncode != 0 or not lines:
                        raise RuntimeError(f"{name} did not start under Wine: {printed}")
                    if round_ > 0:
                        figures = json.loads(lines[-1])
                        runs[name].append(figures["map_ms"])
                        cpu[name].append(figures["cpu_ms"])
        finally:
            # Ended by wineserver -k, which ends its processes first; a signal of its own would
            # end the server alone and leave Wine's system processes behind.
            session.end_wine()
            server.wait(timeout=60)
    return runs, cpu


def shows(wine, windows_build, prefix, count, log):
    """`count` shows of glowdance.exe from dark, each clicked with a real pointer event once the
    previous one has ended, every key event checked against the show's steps. Each step is
    timed by its first key event at the hook. A click that starts no show is counted and made
    again, with the pointer moved off the button and back."""
    exes = programs(windows_build)
    lengths, intervals, lost = [], [], 0
    with WineSession(wine, prefix) as session:
        log(f"{count} shows of glowdance.exe under Wine on Xvfb {session.xvfb.display}")
        # The locks start off in both; hand_locks_to_wine then sets them by real presses.
        session.press_locks((False, False, False))
        observer = session.observer(exes["observer"])
        app = session.start(exes["glowdance"])
        window = session.window(wine_show.WINDOW_TITLE)
        wine_show.hand_locks_to_wine(session, observer, window, START)
        for show in range(1, count + 1):
            first = observer.count()
            for _ in range(CLICKS):
                session.click(window, *wine_show.BUTTON)
                try:
                    observer.wait_for_count(first + 1, NO_SHOW_S)
                    break
                except Timeout:
                    lost += 1
                    session.xvfb.run("xdotool", "mousemove", "--window", str(window), "5", "5")
            else:
                raise RuntimeError(f"show {show}: {CLICKS} clicks on the button started no show")
            observer.wait_for_count(first + wine_show.EVENTS_PER_SHOW)
            steps = wine_show.check_show(observer.since(first)[:wine_show.EVENTS_PER_SHOW], START)
            times = [steps[pauses] for pauses in range(1, PAUSES + 1)]
            lengths.append(times[-1] - times[0])
            intervals += [b - a for a, b in zip(times, times[1:])]
        wine_show.close_and_wait(session, app, window)
        observer.stop()
    return {"lengths_ms": lengths, "intervals_ms": intervals, "clicks_lost": lost}


def set_up_prefix(wine, prefix, log):
    """Makes the Wine prefix, or brings it up to date, before anything is timed."""
    with WineSession(wine, prefix) as session:
        log(f"setting up the Wine prefix {prefix}")
        session.wine_tool("wineboot", "--init", timeout=600)
        session.wait_for_wine(600)


def run(probe, wine, windows_build, prefix, shows_count, starts_count, log):
    set_up_prefix(wine, prefix, log)
    map_ms, cpu_ms = startups(probe, wine, windows_build, prefix, starts_count, log)
    return {
        "startups_ms": map_ms,
        # What Wine's loader process, which becomes the program's, had run by then.
        "startups_cpu_ms": cpu_ms,
        "shows": shows(wine, windows_build, prefix, shows_count, log),
    }
