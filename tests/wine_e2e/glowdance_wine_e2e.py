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

import argparse
import json
import os

from session import expected_toggles
from wine_session import (VK_RETURN, VK_SHIFT_KEYS, WineSession, check, run_case,
                          wait_for)

VK = {"N": 144, "C": 20, "S": 145}
NAMES = {144: "Num", 20: "Caps", 145: "Scroll", VK_RETURN: "Return", 16: "Shift",
         160: "Shift", 161: "Shift"}
EVENTS_PER_SHOW = 148

# Client-area points of the window at 96 dpi: the centre of cmdKeyLights (left 120, top 720,
# 3495 x 375 twips, 15 twips a pixel) and a point of the banner.
BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
BANNER = (40, 20)
WINDOW_TITLE = "^Keyboard$"
ABOUT_TITLE = "^Glowdance$"


def describe(start):
    return "".join("1" if on else "0" for on in start)


def expected_events(start):
    """(pauses, virtual key, released) for every event of one show from `start`: a press and a
    release of the lock key of each light that the show's table of steps (session.STEPS, written
    out there) changes, by the number of pauses before it."""
    events = []
    lights = tuple(start)
    for pauses, after in expected_toggles(start):
        (key,) = [key for key, was, now in zip("NCS", lights, after) if was != now]
        events += [(pauses, VK[key], False), (pauses, VK[key], True)]
        lights = after
    return events


def show_event(event):
    kind = "up" if event["up"] else "down"
    name = NAMES.get(event["vk"], str(event["vk"]))
    return f"{name} {kind}{'' if event['injected'] else ' (real)'} at {event['ms']:.0f} ms"


def listed(events):
    return "\n  ".join(map(show_event, events)) or "(none)"


def check_show(events, start):
    """The events must be one show from `start`, event by event as the show's steps say, each
    a synthesized event with no scan code, no extended flag and no extra value; and every lock is
    pressed an even number of times, so it ends as it began. Returns the time of each step's
    first event, by the number of pauses before it."""
    expected = expected_events(start)
    check(len(expected) == EVENTS_PER_SHOW, "the table of steps is not a whole show")
    check(len(events) == len(expected),
          f"{len(events)} key events, not {len(expected)}:\n  {listed(events)}")
    steps = {}
    for number, (event, (pauses, vk, released)) in enumerate(zip(events, expected)):
        check(event["vk"] == vk and event["up"] == released,
              f"event {number} is {show_event(event)}, not {NAMES[vk]} "
              f"{'up' if released else 'down'} after {pauses} pauses")
        check(event["injected"] and event["scan"] == 0 and not event["extended"] and
              event["extra"] == 0, f"event {number} is not a plain synthesized event: {event}")
        steps.setdefault(pauses, event["ms"])
    for key in "NCS":
        presses = sum(1 for event in events if event["vk"] == VK[key] and not event["up"])
        check(presses % 2 == 0, f"{key}: {presses} presses, so it does not end as it began")
    return steps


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


def check_real_keys(events, locks, final_keys):
    """Real (not synthesized) events: a press and a release of each of `locks`, in any order,
    then those of one of `final_keys`."""
    check(all(not event["injected"] for event in events),
          f"synthesized events among the real ones:\n  {listed(events)}")
    got = sorted((event["vk"], event["up"]) for event in events[:-2])
    want = sorted((VK[key], up) for key in locks for up in (False, True))
    last = [(event["vk"] in final_keys, event["up"]) for event in events[-2:]]
    check(got == want and last == [(True, False), (True, True)],
          f"the real key events were\n  {listed(events)}\n"
          f"not a press and release of {''.join(locks) or 'no lock'} and then of key "
          f"{final_keys[0]}")


def hand_locks_to_wine(session, observer, window, start):
    """A newly started Wine program takes every lock as off, and the X server's are off too:
    real presses of the lock keys that are on at the start, over its window, then set them in
    both at once, as a person's presses would. (Wine 8 would put its own locks right from the X
    server's at any real key event; Wine 10's account of them does not follow its own such
    corrections, so a press of another key would toggle them twice.)"""
    check(session.lights() == (False, False, False), "the X server's locks are not all off")
    for key, name, on in zip("NCS", ("Num_Lock", "Caps_Lock", "Scroll_Lock"), start):
        if on:
            first = observer.count()
            session.key_over(window, *BUTTON, name)
            events = observer.wait_for_release(first, (VK[key],))
            check([(event["vk"], event["up"], event["injected"]) for event in events] ==
                  [(VK[key], False, False), (VK[key], True, False)],
                  f"a real press of {name} came to Wine as\n  {listed(events)}")
    wait_for(lambda: session.lights() == tuple(start), 10, f"the X server's locks {start}")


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


def close_and_wait(session, app, window):
    """A close as a window manager's close button asks for it; the program must end with 0."""
    session.close(window)
    status = app.wait()
    check(status == 0, f"glowdance ended with status {status}:\n{app.printed()}")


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--glowdance", required=True)
    parser.add_argument("--observer", required=True)
    parser.add_argument("--prefix")
    parser.add_argument("--record")
    parser.add_argument("case")
    args = parser.parse_args()
    if args.case.startswith("show-") and len(args.case) == 8 and set(args.case[5:]) <= set("01"):
        play(args, tuple(c == "1" for c in args.case[5:]))
    elif args.case == "about-box":
        about_box(args)
    elif args.case == "close-during-show":
        close_during_show(args)
    else:
        parser.error(f"unknown case {args.case}")


if __name__ == "__main__":
    run_case(main)
