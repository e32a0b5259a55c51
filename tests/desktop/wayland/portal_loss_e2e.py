#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real glowdance on KWin with the real desktop portal and KDE's portal backend, losing the
keyboard session: the backend or the portal itself is killed at a moment of a show, or between
two shows.

    portal_loss_e2e.py --glowdance PATH --tools DIR --watcher PATH CASE
    portal_loss_e2e.py --list-cases

The cases:
    kwin-{backend,portal}-killed-{blink,chase}
        killed once the show has toggled the lights a few times (in the blink) or many times (in
        the chase): the show stops pressing and reports "Error 12345: Could not read key
        states!" in a box that stands over the window; the KDE backend grants a new session at
        once, through which the lights are put back as they were; the report's reason is written
        to standard error, and the program ends with status 1 once the box is answered.
    kwin-{backend,portal}-killed-between-shows
        killed after a whole show: the next click is served by a new session. Where only the
        portal left, the program knows it at once and the second show plays whole; a backend
        that left is noticed by the lock state not following, and that show ends as above.

A case exits with 77 (skipped) when KWin is not installed. Needs Debian's /usr/bin/python3.
"""

import os
import signal
import subprocess
import sys

from gi.repository import GLib

from harness import expected_toggles
from harness.wayland import Glowdance, KWinSession, check, lock_state, run_cases, wait_for

SKIPPED = 77
SHOW_TIMEOUT = 90
PORTAL = "org.freedesktop.portal.Desktop"
BACKEND = "org.freedesktop.impl.portal.desktop.kde"
# The reasons the report may give: a portal that goes while a press is on its way answers that
# press through the bus, with the bus's error, before the program hears that it left.
REASONS = {
    BACKEND: ("the compositor's lock state did not follow the lock keys pressed through the "
              "desktop portal",),
    PORTAL: ("the desktop portal left the session bus",
             "the desktop portal answered a key press with an error: Message recipient "
             "disconnected from message bus without replying"),
}
NAMES = {BACKEND: "the portal's KDE backend", PORTAL: "the portal"}
# Once the show has toggled this many times: two in the blink, twenty in the chase.
MOMENTS = {"blink": 2, "chase": 20}
# How far the box's centre may lie from the window's: a frame's width either way.
CENTRED_WITHIN = 12


def require(*programs):
    import shutil
    missing = [name for name in programs if shutil.which(name) is None]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed", file=sys.stderr)
        sys.exit(SKIPPED)


def wayland_toggles(start):
    """How many times the lights that a Wayland session shows (Num, Caps) change in one show."""
    count, last = 0, start
    for _, (num, caps, _) in expected_toggles(start + (False,)):
        if (num, caps) != last:
            count, last = count + 1, (num, caps)
    return count


def kill(session, name):
    """Kills the program that holds `name` on the session bus, as a crash would end it."""
    (pid,) = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
    os.kill(pid, signal.SIGKILL)
    wait_for(lambda: not session.has_name(name), 30, f"{name} to leave the bus")


def centre(geometry):
    x, y, width, height = geometry
    return (x + width / 2, y + height / 2)


def start(session, args, locks):
    session.set_locks(locks)
    app = session.glowdance(args.glowdance)
    session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
    return app


def changes(session, before):
    return [lock_state(obj) for _, obj in session.lights.record()[before:]]


def check_report(session, app, before, killed, locks):
    """The show stopped and the report came, over the window; the lights are back; Enter ends the
    program with status 1 and the reason on standard error."""
    def reported():
        app.check_running()
        return Glowdance.MESSAGE_BOX_TITLE in session.windows()
    wait_for(reported, SHOW_TIMEOUT, "the error report")
    windows = session.windows()
    box, window = windows[Glowdance.MESSAGE_BOX_TITLE], windows[Glowdance.WINDOW_TITLE]
    (bx, by), (wx, wy) = centre(box), centre(window)
    check(abs(bx - wx) <= CENTRED_WITHIN and abs(by - wy) <= CENTRED_WITHIN,
          f"the report at {box} stands apart from the window at {window}")
    wait_for(lambda: session.lock_state() == locks, 30,
             f"the lights back at {locks}, not {session.lock_state()}")
    toggles = changes(session, before)
    check(len(toggles) < wayland_toggles(locks) + 2,
          f"{len(toggles)} toggles: the show went on after its keyboard was lost")
    session.press(28)  # Enter answers the report
    try:
        status = app.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program still runs after its report was answered") from None
    check(status == 1, f"the program ended with status {status}:\n{app.printed()}")
    lines = [f"glowdance: Error 12345: Could not read key states! ({reason})"
             for reason in REASONS[killed]]
    check(any(line in app.printed() for line in lines),
          f"none of the lines {lines!r} in what the program wrote:\n{app.printed()[-3000:]}")
    check(session.lock_state() == locks, "the lights changed after the report")
    return len(toggles)


def killed_during_show(args, killed, moment):
    require("kwin_wayland")
    locks = (True, False)
    with KWinSession(args.tools) as session:
        app = start(session, args, locks)
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)
        def reached():
            app.check_running()
            return len(changes(session, before)) >= MOMENTS[moment]
        wait_for(reached, SHOW_TIMEOUT, f"{MOMENTS[moment]} toggles of the show")
        kill(session, killed)
        toggles = check_report(session, app, before, killed, locks)
    print(f"KWin, {NAMES[killed]} killed in the {moment}: the show stopped after {toggles} toggles, the "
          f"report stood over the window, the lights came back through a new session")


def killed_between_shows(args, killed):
    require("kwin_wayland")
    locks = (False, True)
    whole = wayland_toggles(locks)
    with KWinSession(args.tools) as session:
        app = start(session, args, locks)
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)
        wait_for(lambda: len(changes(session, before)) >= whole, SHOW_TIMEOUT, "the first show")
        check(session.lock_state() == locks, "the first show did not end as it began")
        kill(session, killed)
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)
        if killed == PORTAL:
            # Known at once: the click asks for a new session, which serves the whole show.
            def played():
                app.check_running()
                check(Glowdance.MESSAGE_BOX_TITLE not in session.windows(),
                      f"an error was reported:\n{app.printed()[-3000:]}")
                return len(changes(session, before)) >= whole
            wait_for(played, SHOW_TIMEOUT, "the second show")
            check(session.lock_state() == locks, "the second show did not end as it began")
            app.check_running()
            print("KWin, the portal killed between shows: the next click had a new session and "
                  "played the whole show")
        else:
            toggles = check_report(session, app, before, killed, locks)
            print(f"KWin, its backend killed between shows: the next show stopped after "
                  f"{toggles} toggles and was reported, the lights put back")


def cases():
    table = {}
    for name, killed in (("backend", BACKEND), ("portal", PORTAL)):
        for moment in MOMENTS:
            table[f"kwin-{name}-killed-{moment}"] = \
                lambda args, k=killed, m=moment: killed_during_show(args, k, m)
        table[f"kwin-{name}-killed-between-shows"] = \
            lambda args, k=killed: killed_between_shows(args, k)
    return table


if __name__ == "__main__":
    run_cases(cases(), __doc__, needs=("glowdance", "tools", "watcher"))
