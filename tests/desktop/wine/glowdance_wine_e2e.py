#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real glowdance.exe under Wine on a private Xvfb, clicked with real pointer events, every
key event it sends seen by glowdance-key-observer, a low-level keyboard hook in a process of its
own.

    glowdance_wine_e2e.py --wine PATH --glowdance EXE --observer EXE [--prefix DIR]
                          [--record FILE] CASE

CASE is one of: show-NCS (N, C, S each 0 or 1: the locks at the start), about-box,
close-during-show. --prefix names the Wine prefix (by default WINEPREFIX's), made there if it
does not exist; --record writes the key events of the show the case played as JSON.

Wine has no lights to watch: it never passes a synthesized lock key on to the X server. What the
show did is judged from the key events that entered Wine's input stream, and what Wine made of
them from Wine's own account of the locks (see check_locks_as_they_began).
"""

import json
import os

from harness.wine import VK_RETURN, VK_SHIFT_KEYS, WineSession, check, run_cases, wait_for
from harness.wine_show import (BANNER, BUTTON, EVENTS_PER_SHOW, WINDOW_TITLE, check_real_keys,
                               check_show, close_and_wait, hand_locks_to_wine, listed)

ABOUT_TITLE = "^Glowdance$"


def describe(start):
    return "".join("1" if on else "0" for on in start)


def report_steps(steps):
    """The steps' times, for the log: how far apart the hook saw them. Timings are measured by
    the benchmarks and are not judged here. A step that changes no light (the last one, when
    every light was on at the start) has no events and so no time."""
    times = [steps[pauses] for pauses in sorted(steps)]
    gaps = [f"{b - a:.0f}" for a, b in zip(times, times[1:])]
    print(f"steps after pauses {min(steps)} to {max(steps)}, ms between them: {' '.join(gaps)}")
    last = max(steps)
    print(f"from the step after pause 1 to the one after pause {last}: "
          f"{steps[last] - steps[1]:.0f} ms")


def check_locks_as_they_began(session, observer, window, start, first):
    """After a show, the locks as Wine keeps them must be those of the X server, which the show
    never touched: a real Shift press over the window then brings no correcting lock presses,
    only the Shift. Returns the synthesized events from number `first` on, all of which came
    before the Shift."""
    check(session.lights() == tuple(start), "the X server's locks changed")
    session.key_over(window, *BUTTON, "shift")
    events = observer.wait_for_release(first, VK_SHIFT_KEYS)
    real = next(i for i, event in enumerate(events) if not event["injected"])
    check_real_keys(events[real:], [], VK_SHIFT_KEYS)
    return events[:real]


def start_program(session, args, start):
    session.press_locks((False, False, False))
    observer = session.observer(args.observer)
    app = session.start(args.glowdance)
    window = session.window(WINDOW_TITLE)
    hand_locks_to_wine(session, observer, window, start)
    return observer, app, window


def record(args, events, start):
    if args.record:
        os.makedirs(os.path.dirname(os.path.abspath(args.record)), exist_ok=True)
        with open(args.record, "w") as out:
            json.dump({"start": describe(start), "events": events}, out)


def play(args, start):
    with WineSession(args.wine, args.prefix) as session:
        observer, app, window = start_program(session, args, start)
        first = observer.count()
        session.click(window, *BUTTON)
        observer.wait_for_count(first + EVENTS_PER_SHOW)
        show = check_locks_as_they_began(session, observer, window, start, first)
        steps = check_show(show, start)
        check(app.running(), f"glowdance ended:\n{app.printed()}")
        seen = observer.count()
        close_and_wait(session, app, window)
        observer.stop()
        check(observer.count() == seen,
              f"key events after the show:\n  {listed(observer.since(seen))}")
    record(args, show, start)
    report_steps(steps)
    print(f"one show from {describe(start)}: {EVENTS_PER_SHOW} key events as its steps say, "
          f"Wine's locks as they began")


def about_box(args):
    start = (False, True, False)
    with WineSession(args.wine, args.prefix) as session:
        observer, app, window = start_program(session, args, start)
        check(not session.windows(ABOUT_TITLE), "a window titled Glowdance before the click")
        session.click(window, *BANNER)
        box = session.window(ABOUT_TITLE)
        check(app.running(), f"glowdance ended:\n{app.printed()}")
        # The box is modal and takes the focus, so the real Return press goes to it.
        first = observer.count()
        session.key("Return")
        wait_for(lambda: not session.windows(ABOUT_TITLE), 30, "the about box to close")
        events = observer.wait_for_release(first, (VK_RETURN,))
        check_real_keys(events, [], (VK_RETURN,))
        check(app.running(), f"glowdance ended with the about box:\n{app.printed()}")
        close_and_wait(session, app, window)
        observer.stop()
        check(observer.count() == first + 2,
              f"key events beside the Return:\n  {listed(observer.since(first))}")
    print(f"the banner's click opened the about box (window {box:#x}), Return closed it")


def close_during_show(args):
    start = (True, False, False)
    with WineSession(args.wine, args.prefix) as session:
        observer, app, window = start_program(session, args, start)
        first = observer.count()
        session.click(window, *BUTTON)
        observer.wait_for_count(first + 20)  # the blinks are under way
        session.close(window)
        at_close = observer.count() - first
        check(at_close < EVENTS_PER_SHOW, "the show had ended before the close was asked for")
        status = app.wait()
        check(status == 0, f"glowdance ended with status {status}:\n{app.printed()}")
        # The hook holds each event until it has printed it, so once the program has ended
        # every event it sent has been printed, and no more can come.
        observer.stop()
        show = observer.since(first)
        steps = check_show(show, start)
    record(args, show, start)
    report_steps(steps)
    print(f"closed after {at_close} key events of a show, the program sent the rest of it and "
          f"then ended with status 0")


def cases():
    table = {"about-box": about_box, "close-during-show": close_during_show}
    for bits in range(8):
        start = tuple(bits & (4 >> i) != 0 for i in range(3))
        table[f"show-{describe(start)}"] = lambda args, start=start: play(args, start)
    return table


if __name__ == "__main__":
    run_cases(cases(), __doc__, needs=("wine", "glowdance", "observer"),
              options=(("prefix", "the Wine prefix (by default WINEPREFIX's)"),
                       ("record", "a file for the key events of the show, as JSON")))
