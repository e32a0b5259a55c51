#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real glowdance.exe under Wine on a private Xvfb, clicked with real pointer events, every
key event it sends seen by glowdance-key-observer, a low-level keyboard hook in a process of its
own.

    glowdance_wine_e2e.py --wine PATH --glowdance EXE --observer EXE CASE

CASE is one of: show-NCS (N, C, S each 0 or 1: the locks at the start), about-box,
close-during-show.

Wine has no lights of its own to watch: it never passes a synthesized lock key on to the X
server. What the show did is judged from the key events that entered Wine's input stream, and
what Wine made of them from Wine's own account of the locks (see check_locks_match_x).
"""

import argparse

from wine_session import (KeyObserver, VK_SHIFT_KEYS, WineSession, check, close_window,  # noqa
                          run_case, wait_for)

VK = {"N": 144, "C": 20, "S": 145}
NAMES = {144: "Num", 20: "Caps", 145: "Scroll", 13: "Return", 160: "Shift"}

# The show, step by step: after how many 200 ms pauses the step comes, and which lock keys it
# presses and releases, in that order (N, C, S for Num, Caps and Scroll Lock). The first step
# comes before any pause and presses the locks that are on at the start; the last presses those
# that were off at the start.
SHOW_STEPS = (
    (0, "on at start"),
    # five blinks: all three on, all three off
    (1, "NCS"), (2, "NCS"), (3, "NCS"), (4, "NCS"), (5, "NCS"),
    (6, "NCS"), (7, "NCS"), (8, "NCS"), (9, "NCS"), (10, "NCS"),
    # one light running Num, Caps, Scroll and round again, ending at Caps
    (11, "N"), (12, "NC"), (13, "CS"), (14, "NS"), (15, "NC"),
    (16, "CS"), (17, "NS"), (18, "NC"), (19, "CS"), (20, "NS"),
    (21, "NC"), (22, "CS"), (23, "NS"), (24, "NC"), (25, "CS"),
    (26, "NS"), (27, "NC"), (28, "CS"), (29, "NS"), (30, "NC"),
    # all on: Caps Lock is on already
    (31, "NS"),
    (32, "off at start"),
)
EVENTS_PER_SHOW = 148
PAUSE_MS = 200
# Judged loosely: these tell a step from its neighbours, not how fast the machine is.
SAME_STEP_MS = 150
EARLY_MS = 40
LATE_MS = 700

# Client-area points of the window at 96 dpi: the centre of cmdKeyLights (left 120, top 720,
# 3495 x 375 twips, 15 twips a pixel) and a point of the banner.
BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
BANNER = (40, 20)
WINDOW_TITLE = "^Keyboard$"
ABOUT_TITLE = "^Glowdance$"


def describe(start):
    return "".join("1" if on else "0" for on in start)


def expected_events(start):
    """(pauses, virtual key, released) for every event of one show from `start`."""
    events = []
    for pauses, keys in SHOW_STEPS:
        if keys == "on at start":
            keys = [key for key, on in zip("NCS", start) if on]
        elif keys == "off at start":
            keys = [key for key, on in zip("NCS", start) if not on]
        for key in keys:
            events += [(pauses, VK[key], False), (pauses, VK[key], True)]
    return events


def show_event(event):
    kind = "up" if event["up"] else "down"
    name = NAMES.get(event["vk"], str(event["vk"]))
    return f"{name} {kind}{'' if event['injected'] else ' (real)'} at {event['ms']:.0f} ms"


def check_show(events, start):
    """The events must be one show from `start`: each a synthesized event with no scan code, no
    extended flag and no extra value, in the order of SHOW_STEPS, step after step about 200 ms
    apart; and every lock pressed an even number of times, so it ends as it began."""
    expected = expected_events(start)
    check(len(events) == len(expected),
          f"{len(events)} key events, not {len(expected)}:\n  " +
          "\n  ".join(show_event(event) for event in events))
    steps = {}
    for number, (event, (pauses, vk, released)) in enumerate(zip(events, expected)):
        check(event["vk"] == vk and event["up"] == released,
              f"event {number} is {show_event(event)}, not {NAMES[vk]} "
              f"{'up' if released else 'down'} after {pauses} pauses")
        check(event["injected"] and event["scan"] == 0 and not event["extended"] and
              event["extra"] == 0, f"event {number} is not a plain synthesized event: {event}")
        steps.setdefault(pauses, []).append(event["ms"])

    ordered = sorted(steps.items())
    for pauses, times in ordered:
        check(max(times) - min(times) <= SAME_STEP_MS,
              f"the events after pause {pauses} are spread over {min(times):.0f} to "
              f"{max(times):.0f} ms")
    for (p1, t1), (p2, t2) in zip(ordered, ordered[1:]):
        gap = t2[0] - t1[0]
        want = (p2 - p1) * PAUSE_MS
        check(want - EARLY_MS <= gap <= want + LATE_MS,
              f"{gap:.0f} ms from the step after pause {p1} to the one after pause {p2}, "
              f"not about {want} ms")

    for key, on in zip("NCS", start):
        presses = sum(1 for event in events if event["vk"] == VK[key] and not event["up"])
        check(presses % 2 == 0, f"{key}: {presses} presses, so it does not end as it began")


def check_real_keys(events, locks, final_key):
    """Real (not synthesized) events: a press and a release of each of `locks`, in any order,
    then those of `final_key`."""
    check(all(not event["injected"] for event in events),
          "synthesized events among the real ones:\n  " + "\n  ".join(map(show_event, events)))
    got = sorted((event["vk"], event["up"]) for event in events[:-2])
    want = sorted((VK[key], up) for key in locks for up in (False, True))
    check(got == want and [event["vk"] for event in events[-2:]] == [final_key] * 2,
          f"the real key events were\n  " + "\n  ".join(map(show_event, events)) +
          f"\nnot a press and release of {locks or 'no lock'} and then of {final_key}")


def sync_locks(session, observer, window, start):
    """Wine reads the locks of the X server only when one of its windows gets a real key event
    (and puts its own locks right with real-looking presses of the lock keys that differ, which
    the hook sees). So after the locks are set in the server, a real Shift press over the window
    hands them to Wine: the hook sees a press and release of every lock that is on and then the
    Shift."""
    first = observer.count()
    session.key_over(window, *BUTTON, "shift")
    events = observer.wait_for_release(first, VK_SHIFT_KEYS)
    check_real_keys(events, [key for key, on in zip("NCS", start) if on], events[-1]["vk"])


def check_locks_match_x(session, observer, window, start):
    """The locks as Wine keeps them must be the server's, which the show never touched: a real
    Shift press over the window then brings no correcting lock presses, only the Shift."""
    check(session.lights() == tuple(start), "the X server's locks changed")
    first = observer.count()
    session.key_over(window, *BUTTON, "shift")
    events = observer.wait_for_release(first, VK_SHIFT_KEYS)
    check_real_keys(events, [], events[-1]["vk"])


def start_program(session, args, start):
    session.press_locks(start)
    observer = session.observer(args.observer)
    app = session.start(args.glowdance)
    window = session.window(WINDOW_TITLE)
    sync_locks(session, observer, window, start)
    return observer, app, window


def close_and_wait(session, app, window):
    """A close as a window manager's close button asks for it; the program must end with 0."""
    close_window(session.xvfb.display, window)
    status = app.wait()
    check(status == 0, f"glowdance ended with status {status}:\n{app.printed()}")


def play(args, start):
    with WineSession(args.wine) as session:
        observer, app, window = start_program(session, args, start)
        first = observer.count()
        session.click(window, *BUTTON)
        observer.wait_for_count(first + EVENTS_PER_SHOW)
        check_locks_match_x(session, observer, window, start)
        check_show(observer.since(first)[:EVENTS_PER_SHOW], start)
        check(app.running(), f"glowdance ended:\n{app.printed()}")
        close_and_wait(session, app, window)
        observer.stop()
    print(f"one show from {describe(start)}: {EVENTS_PER_SHOW} key events as its steps say, "
          f"Wine's locks as they began")


def about_box(args):
    start = (False, True, False)
    with WineSession(args.wine) as session:
        observer, app, window = start_program(session, args, start)
        session.click(window, *BANNER)
        box = session.window(ABOUT_TITLE)
        check(app.running(), f"glowdance ended:\n{app.printed()}")
        # The box is modal and takes the focus, so the real Return press goes to it.
        first = observer.count()
        session.key("Return")
        wait_for(lambda: not session.windows(ABOUT_TITLE), 30, "the about box to close")
        events = observer.wait_for_release(first, (13,))
        check_real_keys(events, [], 13)
        check(app.running(), f"glowdance ended with the about box:\n{app.printed()}")
        check(observer.count() == first + 2, "key events beside the Return")
        close_and_wait(session, app, window)
        observer.stop()
    print(f"the banner's click opened the about box (window {box:#x}), Return closed it")


def close_during_show(args):
    start = (True, False, False)
    with WineSession(args.wine) as session:
        observer, app, window = start_program(session, args, start)
        first = observer.count()
        session.click(window, *BUTTON)
        observer.wait_for_count(first + 20)  # the blinks are under way
        close_window(session.xvfb.display, window)
        status = app.wait()
        check(status == 0, f"glowdance ended with status {status}:\n{app.printed()}")
        # The hook holds each event until it has printed it, so a program that ended early
        # has sent fewer events, and no more can come.
        observer.wait_for_count(first + EVENTS_PER_SHOW, 10)
        observer.stop()
        check_show(observer.since(first), start)
    print("closed during a show, the program ended after the show's last event, with status 0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--glowdance", required=True)
    parser.add_argument("--observer", required=True)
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
