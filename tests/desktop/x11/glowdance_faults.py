#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Faults and interruptions of the real glowdance on a private Xvfb, and its start and close
under LeakSanitizer when it is a sanitizer build.

    glowdance_faults.py --glowdance PATH --watcher PATH CASE
    glowdance_faults.py --list-cases

CASE is start-and-close, whole-show-and-close, close-during-show, or one of the server cases
(SERVER_CASES), the held-key cases (HELD_CASES), the user-press cases (PRESS_CASES) and the
keymap cases (KEYMAP_CASES, KEYMAP_CHANGE_CASES).
"""

import os
import re
import signal
import subprocess
import time

from glowdance_e2e import check_record, describe, session
from harness import LIGHT_NAMES, check, expected_toggles, run_cases, wait_for

DEADLINE = 30

# How the server goes in each server case: killed outright, or ended by its own handler (which
# closes every client's connection in order); and when: while a show runs, while the window
# idles, or while the error report of a server without XTEST is up.
SERVER_CASES = {
    "server-killed-mid-show": (signal.SIGKILL, "show"),
    "server-terminated-mid-show": (signal.SIGTERM, "show"),
    "server-killed-while-idle": (signal.SIGKILL, "idle"),
    "server-killed-during-error-report": (signal.SIGKILL, "report"),
}

# A lock key held down through XTEST when the show starts: the lights before the key went down,
# and what the held key's light is after the show's own press and release of it. The show's
# events come through the same XTEST device, which has one down state per key: its press of the
# key already down locks nothing (and the backend lights Scroll Lock only for a key that is up),
# and its release ends the hold as the release of the user's press would: a lock that this very
# press locked stays locked, one that was locked before it is unlocked.
HELD_CASES = {
    # Scroll Lock is tied to no modifier in the server's keymap, so holding it lights nothing:
    # the key reads as on while its light is off.
    "held-scroll-lock": ("Scroll_Lock", (False, False, False), False),
    "held-caps-lock-from-off": ("Caps_Lock", (False, False, False), True),
    "held-caps-lock-from-on": ("Caps_Lock", (False, True, False), False),
    "held-num-lock-from-off": ("Num_Lock", (False, False, False), True),
}

# A lock key pressed (down and up) once during the show, right after the steps up to PRESS_AFTER
# pauses: the start lights and whether the server changes that light for the press. Scroll Lock
# is tied to no modifier, so its key lights nothing by itself.
PRESS_AFTER = 3
PRESS_CASES = {
    "user-presses-num-lock": ("Num_Lock", (False, True, False), True),
    "user-presses-caps-lock": ("Caps_Lock", (True, False, True), True),
    "user-presses-scroll-lock": ("Scroll_Lock", (False, False, False), False),
}
KEY_INDEX = {"Num_Lock": 0, "Caps_Lock": 1, "Scroll_Lock": 2}

# A keymap where no key makes a lock keysym: the show's events for it have no key to go to.
KEYMAP_CASES = {
    "keymap-without-caps-lock": ("Caps_Lock", "lock", (True, True, False)),
}

# The keymap changed between two shows: the commands that make the keymap of the first show and
# of the second, each with the key code of Caps Lock that it leaves (None: no key). The second
# show must play all three lights on the keys of the new keymap. setxkbmap loads a keymap whole,
# which XKB tells by its own events (the core mapping notice never comes); xmodmap changes the
# core mappings.
SETXKBMAP = ["setxkbmap", "-layout", "us", "-option", ""]  # the empty option clears the others
XMODMAP_SWAP = ["xmodmap", "-e", "remove lock = Caps_Lock", "-e", "keycode 66 = Escape",
                "-e", "keycode 9 = Caps_Lock", "-e", "add lock = Caps_Lock"]
KEYMAP_CHANGE_CASES = {
    # The Caps Lock key becomes Escape, and Escape's key Caps Lock.
    "keymap-changed-to-caps-swapescape":
        ((SETXKBMAP, 66), (SETXKBMAP + ["-option", "caps:swapescape"], 9)),
    # The Caps Lock key comes back after it was a Control key.
    "keymap-changed-from-ctrl-nocaps": ((SETXKBMAP + ["-option", "ctrl:nocaps"], None),
                                        (SETXKBMAP, 66)),
    "keymap-changed-by-xmodmap": ((SETXKBMAP, 66), (XMODMAP_SWAP, 9)),
}


def program_env(args):
    """Leak detection on where the program is a sanitizer build, so that every normal end below
    is also a leak check."""
    linked = subprocess.run(["ldd", args.glowdance], capture_output=True, text=True,
                            check=True).stdout
    if "libasan" not in linked:
        return {}
    return {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                   "detect_leaks=1"]))}


def own_output(printed):
    """What the program printed, less the sanitizer's summary of the suppressions it used."""
    return re.sub(r"-+\nSuppressions used:\n.*?\n-+\n", "", printed, flags=re.S).strip()


def close_cleanly(s):
    """Closes the window as a window manager does; the program must end with 0, silently."""
    status = s.close(timeout=DEADLINE)
    check(status == 0, f"closing the window ended the program with {status}:\n{s.app.printed()}")
    check(own_output(s.app.printed()) == "", f"the program printed:\n{s.app.printed()}")


def start_and_close(args):
    with session(args, watcher=False, env=program_env(args)) as s:
        close_cleanly(s)
    print("started and closed: status 0, nothing printed")


def show_and_close(args, close_during_show):
    """A whole show, checked toggle by toggle, then the window closed; or the close asked for
    during the show, where it waits in the queue until the show has ended."""
    start = (True, False, True)
    per_show = len(expected_toggles(start))
    with session(args, lights=start, env=program_env(args)) as s:
        s.click_button()
        s.watcher.wait_for_lines(1 + (5 if close_during_show else per_show), DEADLINE)
        close_cleanly(s)
        check(s.xvfb.lights() == start, f"xset reports {describe(s.xvfb.lights())} at the end")
        s.watcher.wait_for_lines(1 + per_show, DEADLINE)
        s.watcher.stop()  # reads everything the server sent before the record is judged
        check_record(s.watcher.record(), start, 1)
        check(s.watcher.count() == 1 + per_show, f"{s.watcher.count() - 1} changes")
    print(f"a whole show from {describe(start)}, then closed with status 0")


def cpu_seconds(pid):
    """User and system time of a running process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def server_goes(args, how, when):
    """The server goes away: the program must end by itself within the deadline, with a plain
    non-zero status and a word on the lost connection, and without spinning meanwhile."""
    options = ("-extension", "XTEST") if when == "report" else ()
    with session(args, server_options=options, env=program_env(args)) as s:
        if when == "show":
            s.click_button()
            s.watcher.wait_for_lines(1 + 6, DEADLINE)
        elif when == "report":
            s.click_button(synthetic=True)
            s.wait_for_message_box()
        app = s.app
        check(app.process.poll() is None, f"the program ended early:\n{app.printed()}")
        before = cpu_seconds(app.process.pid)
        began = time.monotonic()
        s.xvfb.process.send_signal(how)
        s.xvfb.process.wait(timeout=DEADLINE)

        def ended():
            pid, status, usage = os.wait4(app.process.pid, os.WNOHANG)
            return (status, usage) if pid else None

        status, usage = wait_for(ended, DEADLINE, "the program to end without its server")
        waited = time.monotonic() - began
        app.process.returncode = os.waitstatus_to_exitcode(status)
        spent = usage.ru_utime + usage.ru_stime - before
        check(app.process.returncode > 0,
              f"the program ended with {app.process.returncode}:\n{app.printed()}")
        check("X11 connection broke" in app.printed(),
              f"nothing said the connection was lost:\n{app.printed()}")
        # A busy loop would use about a second of processor time for every second waited.
        check(spent < 0.5 * waited + 1.0,
              f"{spent:.2f} s of processor time in the {waited:.2f} s without a server")
    print(f"without its server: status {app.process.returncode}, "
          f"{spent:.2f} s of processor time while it ended")


def replay(lights, toggles, override=None):
    """The light states that a list of toggled lights makes from `lights`. `override` maps a
    toggle's position to the state that light really takes instead (a toggle that does not
    change the light leaves no state)."""
    lights = list(lights)
    states = []
    for n, i in enumerate(toggles):
        new = (not lights[i]) if override is None or n not in override else override[n]
        if new != lights[i]:
            lights[i] = new
            states.append(tuple(lights))
    return states


def toggled_lights(start):
    """Which light each toggle of a show from `start` changes, with its pause count."""
    before = start
    result = []
    for pauses, lights in expected_toggles(start):
        result.append((pauses, [i for i in range(3) if lights[i] != before[i]][0]))
        before = lights
    return result


def check_states(watcher, expected):
    # Stopped first: the watcher then reads what the server sent it up to now, so a late extra
    # toggle cannot slip past the comparison.
    watcher.stop()
    seen = [describe(lights) for _, lights in watcher.record()[1:]]
    wanted = [describe(lights) for lights in expected]
    check(seen == wanted, f"the lights went\n  {seen}\nnot\n  {wanted}")


def held_key(args, key, before, light_after_release):
    index = KEY_INDEX[key]
    held = list(before)
    if key != "Scroll_Lock":
        held[index] = True  # the press locks the modifier, and with it lights the light
    held = tuple(held)
    # The held key reads as on, so the show runs as from these saved states.
    saved = tuple(True if i == index else held[i] for i in range(3))
    toggles = toggled_lights(saved)
    dark_start = [n for n, (pauses, i) in enumerate(toggles) if pauses == 0 and i == index]
    expected = replay(held, [i for _, i in toggles], {dark_start[0]: light_after_release})

    def hold(xvfb):
        xvfb.run("xdotool", "keydown", key)
        wait_for(lambda: xvfb.lights() == held, DEADLINE, f"the lights {describe(held)}")

    with session(args, lights=before, prepare=hold, env=program_env(args)) as s:
        s.click_button()
        s.watcher.wait_for_lines(1 + len(expected), DEADLINE)
        close_cleanly(s)
        check_states(s.watcher, expected)
        check(s.xvfb.lights() == expected[-1], f"xset reports {describe(s.xvfb.lights())}")
        # The show's release has ended the hold: the test's own release changes nothing.
        s.xvfb.run("xdotool", "keyup", key)
        check(s.xvfb.lights() == expected[-1], "releasing the held key changed the lights")
    print(f"{key} held from {describe(before)}: the show read it as on and ended at "
          f"{describe(expected[-1])}")


def user_presses(args, key, start, lights_it):
    index = KEY_INDEX[key]
    toggles = toggled_lights(start)
    done = len([pauses for pauses, _ in toggles if pauses <= PRESS_AFTER])
    states = replay(start, [i for _, i in toggles])
    expected = states[:done]
    if lights_it:
        # The user's toggle, then the rest of the show with that light inverted.
        def flipped(lights):
            return tuple(not on if i == index else on for i, on in enumerate(lights))

        expected += [flipped(lights) for lights in [states[done - 1]] + states[done:]]
    else:
        expected = states
    with session(args, lights=start, env=program_env(args)) as s:
        s.click_button()
        s.watcher.wait_for_lines(1 + done, DEADLINE)
        s.xvfb.run("xdotool", "key", key)
        s.watcher.wait_for_lines(1 + len(expected), DEADLINE)
        close_cleanly(s)
        check_states(s.watcher, expected)
        check(s.xvfb.lights() == expected[-1], f"xset reports {describe(s.xvfb.lights())}")
    print(f"{LIGHT_NAMES[index]} pressed during a show from {describe(start)}: ended at "
          f"{describe(expected[-1])}")


def keymap_without(args, keysym, modifier, start):
    """The show plays the other two lights and leaves the missing key's light as it was: an
    event has no result to fail with, so nothing is reported."""
    index = KEY_INDEX[keysym]
    expected = replay(start, [i for _, i in toggled_lights(start) if i != index])

    def remove_key(xvfb):
        xvfb.run("xmodmap", "-e", f"clear {modifier}", "-e", f"keysym {keysym} = NoSymbol")
        check(keysym not in xvfb.run("xmodmap", "-pk"), f"the keymap still has {keysym}")

    with session(args, lights=start, prepare=remove_key, env=program_env(args)) as s:
        s.click_button()
        s.watcher.wait_for_lines(1 + len(expected), DEADLINE)
        close_cleanly(s)
        check_states(s.watcher, expected)
        check(s.xvfb.lights() == start, f"xset reports {describe(s.xvfb.lights())}")
    print(f"without {keysym} in the keymap: {len(expected)} toggles of the other lights, "
          f"{LIGHT_NAMES[index]} left as it was")


def set_keymap(xvfb, command, caps_keycode):
    xvfb.run(*command)
    found = re.findall(r"keycode +(\d+) = Caps_Lock\b", xvfb.run("xmodmap", "-pke"))
    wanted = [] if caps_keycode is None else [str(caps_keycode)]
    check(found == wanted, f"after {' '.join(command)}, Caps Lock is on the keys {found}")


def keymap_changed(args, before, after):
    """A show on the keymap the program found, then a show after the keymap changed."""
    start = (True, True, False)
    index = KEY_INDEX["Caps_Lock"]
    caps_before = before[1] is not None
    first = replay(start, [i for _, i in toggled_lights(start) if caps_before or i != index])
    second = replay(start, [i for _, i in toggled_lights(start)])
    with session(args, lights=start, prepare=lambda xvfb: set_keymap(xvfb, *before),
                 env=program_env(args)) as s:
        check(s.xvfb.lights() == start, f"the keymap changed the lights: {s.xvfb.lights()}")
        s.click_button()
        # Its last toggle is in its last step, after which the show ends.
        s.watcher.wait_for_lines(1 + len(first), DEADLINE)
        set_keymap(s.xvfb, *after)
        s.click_button()
        # A click on the banner opens the about box only once no show runs any more.
        s.click_banner()
        s.wait_for_message_box()
        check_states(s.watcher, first + second)
        check(s.xvfb.lights() == start, f"xset reports {describe(s.xvfb.lights())}")
    print(f"{' '.join(after[0])} between two shows: the second played all three lights and ended "
          f"at {describe(start)}")


def case(function, *values):
    return lambda args: function(args, *values)


CASES = {
    "start-and-close": start_and_close,
    "whole-show-and-close": case(show_and_close, False),
    "close-during-show": case(show_and_close, True),
    **{name: case(server_goes, *values) for name, values in SERVER_CASES.items()},
    **{name: case(held_key, *values) for name, values in HELD_CASES.items()},
    **{name: case(user_presses, *values) for name, values in PRESS_CASES.items()},
    **{name: case(keymap_without, *values) for name, values in KEYMAP_CASES.items()},
    **{name: case(keymap_changed, *values) for name, values in KEYMAP_CHANGE_CASES.items()},
}

if __name__ == "__main__":
    run_cases(CASES, __doc__)
