#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real glowdance on GNOME's compositor as a person meets it: mutter nested in a private
Xvfb with the real desktop portal and GNOME's portal backend, whose question is read off the
screen and answered with clicks; the lights are the Xvfb's own, which the portal's presses move.

    gnome_e2e.py --glowdance PATH --tools DIR --watcher PATH CASE
    gnome_e2e.py --list-cases

The cases:
    question-belongs-to-the-window
        the question is put for the window: GNOME's backend associates it with the window
        (its log has no "Failed to associate portal window with parent window") and places it
        over the window; after "Share" the whole show plays and ends as it began.
    {backend,portal}-killed-in-the-show
        GNOME's backend or the portal itself killed mid-show: the show stops pressing, GNOME
        asks again for a new session, which is granted, the lights are put back through it, and
        the report follows; the reason goes to standard error and the program ends with 1.
    portal-killed-then-refused
        the portal killed mid-show, and the new question cancelled: the lights stay where the
        lost presses left them, the report says so on standard error.
    portal-killed-between-shows
        the portal killed after a whole show: the next click asks anew and, granted, plays the
        whole show.

A case exits with 77 (skipped) when mutter, xdg-desktop-portal-gnome or tesseract is missing.
Needs Debian's /usr/bin/python3.
"""

import os
import shutil
import signal
import subprocess
import sys

from harness import expected_toggles
from harness.gnome import GNOME_BACKEND, PORTAL, GnomeSession, bus_pid
from harness.wayland import Glowdance, check, run_cases, wait_for

SKIPPED = 77
SHOW_TIMEOUT = 90
UNASSOCIATED = "Failed to associate portal window with parent window"
REASONS = {
    GNOME_BACKEND: "the compositor's lock state did not follow the lock keys pressed through the "
                   "desktop portal",
    PORTAL: "the desktop portal left the session bus",
}


def require():
    missing = [name for name in ("mutter", "tesseract", "Xvfb", "xdotool")
               if shutil.which(name) is None]
    if not os.path.exists("/usr/libexec/xdg-desktop-portal-gnome"):
        missing.append("xdg-desktop-portal-gnome")
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed", file=sys.stderr)
        sys.exit(SKIPPED)


def whole_show(start):
    """The Num and Caps Lock states one show goes through step by step, as the Xvfb shows them
    (Scroll Lock stays dark on Wayland)."""
    after_step = {}
    for pauses, (num, caps, _) in expected_toggles(start + (False,)):
        after_step[pauses] = (num, caps)
    states, last = [], start
    for pauses in sorted(after_step):
        if after_step[pauses] != last:
            states.append(after_step[pauses])
            last = after_step[pauses]
    return states


# The two lights of one step change a moment apart; changes closer than this belong to one step,
# whose state is the one after the last of them (the steps are 200 ms apart).
SAME_STEP_MS = 100


def seen(session, before):
    """(num, caps) after each step the watcher reported since `before` lines."""
    steps = []  # [(ms of the step's first change, state after it)]
    for ms, (num, caps, _) in session.lights.record()[before:]:
        if steps and ms - steps[-1][0] < SAME_STEP_MS:
            steps[-1] = (steps[-1][0], (num, caps))
        else:
            steps.append((ms, (num, caps)))
    states = []
    for _, state in steps:
        if not states or states[-1] != state:
            states.append(state)
    return states


def screen_text(session):
    return " ".join(session.words())


def kill(session, name):
    os.kill(bus_pid(session, name), signal.SIGKILL)
    wait_for(lambda: not session.has_name(name), 30, f"{name} to leave the bus")


def asked_and_shared(session, app):
    """Clicks the push button, waits for GNOME's question and says yes to it."""
    session.click_window(Glowdance.BUTTON)
    question = session.wait_for_question(process=app)
    session.share(question)
    session.question_gone()
    return question


def wait_for_show(session, app, before, states):
    def played():
        app.check_running()
        return len(seen(session, before)) >= len(states)
    try:
        wait_for(played, SHOW_TIMEOUT, "the whole show")
    except AssertionError as timeout:
        raise AssertionError(f"{timeout}: the lights went {seen(session, before)}, "
                             f"from {session.lights.record()[before:]}") from None
    check(seen(session, before) == states,
          f"the lights went\n  {seen(session, before)}\nnot\n  {states}")


def close_and_check_status(session, app, wanted):
    session.close_window()
    try:
        status = app.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program still runs:\n{app.printed()[-3000:]}") from None
    check(status == wanted, f"the program ended with status {status}:\n{app.printed()[-3000:]}")


def question_belongs_to_the_window(args):
    require()
    start = (True, False)
    with GnomeSession(args.watcher, locks=start) as session:
        app = session.glowdance(args.glowdance)
        origin = session.window_origin()
        before = len(session.lights.record())
        session.click_window(Glowdance.BUTTON)
        question = session.wait_for_question(process=app)
        check(UNASSOCIATED not in session.portal_log(),
              f"GNOME's backend could not associate its question with the window:\n"
              f"{session.portal_log()[-2000:]}")
        # Over the window: the question covers the window's title.
        check("Keyboard" not in session.words(), "the question stands apart from the window")
        check(question["cancel"][0] < origin[0] + 292 and question["share"][0] > origin[0],
              f"the question at {question} is not over the window at {origin}")
        shown = question["text"]
        session.share(question)
        session.question_gone()
        wait_for_show(session, app, before, whole_show(start))
        close_and_check_status(session, app, 0)
    print(f"GNOME: the question ({shown!r}) stood over the window, associated with it; the "
          f"whole show played after Share")


def killed_in_the_show(args, killed, answer="share"):
    require()
    start = (False, True)
    with GnomeSession(args.watcher, locks=start) as session:
        app = session.glowdance(args.glowdance)
        session.window_origin()
        before = len(session.lights.record())
        asked_and_shared(session, app)

        def begun():
            app.check_running()
            return len(seen(session, before)) >= 3
        wait_for(begun, SHOW_TIMEOUT, "the show to begin")
        kill(session, killed)
        lost_at = session.lock_state()
        # The show stops and asks GNOME for a new session.
        try:
            question = session.wait_for_question(process=app)
        except AssertionError as missing:
            raise AssertionError(f"{missing}; the screen read {screen_text(session)!r}; the "
                                 f"lights went {seen(session, before)}; the program wrote:\n"
                                 f"{app.printed()[-2000:]!r}\nthe portals:\n"
                                 f"{session.portal_log()[-3000:]}") from None
        if answer == "share":
            session.share(question)
        else:
            session.cancel(question)
        session.question_gone()

        def reported():
            app.check_running()
            return "12345" in screen_text(session)
        wait_for(reported, SHOW_TIMEOUT, "the error report")
        words = screen_text(session)
        check("12345" in words and "Could not read key states!" in words,
              f"the report reads {words!r}")
        if answer == "share":
            wait_for(lambda: session.lock_state() == start, 30,
                     f"the lights back at {start}, not {session.lock_state()}")
        else:
            check(session.lock_state() == lost_at,
                  f"the lights moved from {lost_at} to {session.lock_state()} without a session")
        toggles = len(seen(session, before))
        check(toggles < len(whole_show(start)), f"{toggles} toggles: the show went on")
        session.key("Return")
        try:
            status = app.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still runs after its report") from None
        check(status == 1, f"the program ended with status {status}")
        reason = REASONS[killed] if answer == "share" else \
            "the desktop portal answered Start: the user cancelled"
        line = f"glowdance: Error 12345: Could not read key states! ({reason})"
        check(line in app.printed(), f"no line {line!r} in:\n{app.printed()[-3000:]}")
    print(f"GNOME, {killed} killed in the show, the new question answered with {answer}: the show "
          f"stopped after {toggles} toggles and was reported, {reason}")


def portal_killed_between_shows(args):
    require()
    # Not all on: the show's last step, which puts the lights back, must change one to be seen.
    start = (True, False)
    states = whole_show(start)
    with GnomeSession(args.watcher, locks=start) as session:
        app = session.glowdance(args.glowdance)
        session.window_origin()
        before = len(session.lights.record())
        asked_and_shared(session, app)
        wait_for_show(session, app, before, states)
        kill(session, PORTAL)
        before = len(session.lights.record())
        asked_and_shared(session, app)
        wait_for_show(session, app, before, states)
        check("12345" not in screen_text(session), "an error report")
        close_and_check_status(session, app, 0)
    print("GNOME, the portal killed between shows: the next click asked anew and played the "
          "whole show")


def cases():
    return {
        "question-belongs-to-the-window": question_belongs_to_the_window,
        "backend-killed-in-the-show": lambda args: killed_in_the_show(args, GNOME_BACKEND),
        "portal-killed-in-the-show": lambda args: killed_in_the_show(args, PORTAL),
        "portal-killed-then-refused": lambda args: killed_in_the_show(args, PORTAL, "cancel"),
        "portal-killed-between-shows": portal_killed_between_shows,
    }


if __name__ == "__main__":
    run_cases(cases())
