# SPDX-License-Identifier: MIT
"""glowdance.exe under Wine as the key observer sees it: where its window and push button are,
the key events of one show from its start state as the show's steps say, the locks handed from
the X server to Wine, and the program closed. The end-to-end tests under Wine and the Windows
benchmarks judge the program by these.
"""

from .show_steps import expected_toggles
from .waiting import check, wait_for
from .wine import VK_RETURN, VK_SHIFT_KEYS

VK = {"N": 144, "C": 20, "S": 145}
NAMES = {144: "Num", 20: "Caps", 145: "Scroll", VK_RETURN: "Return", 16: "Shift",
         160: "Shift", 161: "Shift"}
EVENTS_PER_SHOW = 148

# Client-area points of the window at 96 dpi: the centre of cmdKeyLights (left 120, top 720,
# 3495 x 375 twips, 15 twips a pixel) and a point of the banner.
BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
BANNER = (40, 20)
WINDOW_TITLE = "^Keyboard$"


def expected_events(start):
    """(pauses, virtual key, released) for every event of one show from `start`: a press and a
    release of the lock key of each light that the show's table of steps (harness.STEPS, written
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


def close_and_wait(session, app, window):
    """A close as a window manager's close button asks for it; the program must end with 0."""
    session.close(window)
    status = app.wait()
    check(status == 0, f"glowdance ended with status {status}:\n{app.printed()}")
