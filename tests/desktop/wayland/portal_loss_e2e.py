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
        states!" in a box that stands over the window (Plasma 6's question at each new session
        answered as a person would); the KDE backend grants a new session at
        once, through which the lights are put back as they were; the report's reason is written
        to standard error, and the program ends with status 1 once the box is answered.
    kwin-{backend,portal}-killed-between-shows
        killed after a whole show: the next click is served by a new session. Where only the
        portal left, the program knows it at once and the second show plays whole; a backend
        that left is noticed by the lock state not following, and that show ends as above.

    mutter-{backend,portal}-killed-{blink,chase}
        GNOME's compositor nested in a private Xvfb, with the real portal and GNOME's backend,
        whose question is read off the screen and answered with clicks. The backend or the
        portal killed in the blink or in the chase: the show stops pressing and asks GNOME for a
        new session. In the blink the new question is shared: the lights are put back through
        it. In the chase it is cancelled: the lights stay where the lost presses left them.
        Either way the report "Error 12345: Could not read key states!" comes in a box titled
        "Glowdance", the reason goes to standard error and the program ends with status 1. A
        backend that the bus starts anew may refuse the new session before asking: then the
        report names that refusal and the lights stay.
    mutter-{backend,portal}-killed-between-shows
        killed after a whole show. The portal: the next click asks anew; that question
        cancelled, the click is reported as above and nothing changes. The backend: the next
        show notices that its presses go nowhere, stops, asks anew and, shared, puts the lights
        back before its report (or reports the refusal of a backend started anew, as above).
    Where the portal remembers grants (RemoteDesktop version 2, GNOME 48, whose question comes
    with "Remember This Selection" ticked) and the program kept the restore token of the first
    grant, the new session after a loss is granted from it and nothing is asked: killed in a
    show, the lights are put back through it before the same report; the portal killed between
    shows, the next click plays the whole show.

On KWin, Plasma 6's portal asks before the first session, which the cases answer as a person
would; the sessions after a loss are restored by the token kept from that grant and asked
nothing, so no one answers them. A case exits with 77 (skipped) when its compositor or portal is
not installed. Needs Debian's /usr/bin/python3.
"""

import os
import re
import shutil
import signal
import subprocess
import sys

from gi.repository import GLib

from harness import expected_toggles
from harness.gnome import GNOME_BACKEND, GnomeSession
from harness.wayland import Glowdance, KWinSession, check, lock_state, run_cases, wait_for
from wayland_e2e import AFTER_SHOW_TIMEOUT, KdeQuestion

SKIPPED = 77
SHOW_TIMEOUT = 90
PORTAL = "org.freedesktop.portal.Desktop"
BACKEND = "org.freedesktop.impl.portal.desktop.kde"
# Why the program says it lost the keyboard. A portal killed while a press is on its way fails
# that press before its leaving the bus is seen: either is what happened. Where the presses go
# over EIS (Plasma 6), KWin closes the connection that the killed backend asked for.
REASONS = {
    BACKEND: ("the compositor's lock state did not follow the lock keys pressed through the "
              "desktop portal",
              "the EIS connection of the desktop portal's session was lost: the compositor "
              "closed the EIS connection"),
    PORTAL: ("the desktop portal left the session bus",
             "the desktop portal answered a key press with an error: Message recipient "
             "disconnected from message bus without replying"),
}


def check_reason_line(app, reasons, printed):
    """One of `reasons` stands in the line the program wrote beside its report."""
    lines = [f"glowdance: Error 12345: Could not read key states! ({why})" for why in reasons]
    check(any(line in app.printed() for line in lines),
          f"none of the lines {lines} in what the program wrote:\n{printed}")
NAMES = {BACKEND: "the portal's KDE backend", PORTAL: "the portal"}
# Once the show has toggled this many times: two in the blink, a few steps into the chase (the
# dark start and the blink make 21).
MOMENTS = {"blink": 2, "chase": 26}
# How far the box's centre may lie from the window's: a frame's width either way.
CENTRED_WITHIN = 12


def require(*programs):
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


def answered(session, question, condition):
    """`condition`, polled while the portal's question (Plasma 6 asks one for each new session)
    is answered as a person would whenever it is open."""
    def polled():
        session.windows()
        question.answer_if_asked()
        return condition()
    return polled


def said(app):
    """What the program wrote, its protocol log left out."""
    return "".join(line for line in app.printed().splitlines(keepends=True)
                   if not line.startswith("["))[-3000:]


def check_report(app, reasons, seen, enter):
    """The report came and stands as it should (`seen` waits for it and checks that); Enter, as
    `enter` presses it, answers it, and the program ends with status 1, one of `reasons` (one,
    or a tuple) on standard error."""
    reasons = (reasons,) if isinstance(reasons, str) else reasons
    seen()
    enter()
    try:
        status = app.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program still runs after its report was answered") from None
    check(status == 1, f"the program ended with status {status}:\n{said(app)}")
    check_reason_line(app, reasons, said(app))


def check_kwin_report(session, app, before, killed, locks, question):
    """The show stopped and the report came, over the window; the lights are back; the report
    answered as check_report has it, the lights stay. Returns the show's toggles."""
    toggles = []

    def seen():
        def reported():
            app.check_running()
            windows = session.windows()
            question.answer_if_asked()
            return Glowdance.MESSAGE_BOX_TITLE in windows
        wait_for(reported, SHOW_TIMEOUT, "the error report")
        windows = session.windows()
        box, window = windows[Glowdance.MESSAGE_BOX_TITLE], windows[Glowdance.WINDOW_TITLE]
        (bx, by), (wx, wy) = centre(box), centre(window)
        check(abs(bx - wx) <= CENTRED_WITHIN and abs(by - wy) <= CENTRED_WITHIN,
              f"the report at {box} stands apart from the window at {window}")
        wait_for(lambda: session.lock_state() == locks, 30,
                 f"the lights back at {locks}, not {session.lock_state()}")
        toggles.extend(changes(session, before))
        check(len(toggles) < wayland_toggles(locks) + 2,
              f"{len(toggles)} toggles: the show went on after its keyboard was lost")
    check_report(app, REASONS[killed], seen, lambda: session.press(28))
    check(session.lock_state() == locks, "the lights changed after the report")
    return len(toggles)


def killed_during_show(args, killed, moment):
    require("kwin_wayland")
    locks = (True, False)
    with KWinSession(args.tools) as session:
        app = start(session, args, locks)
        before = len(session.lights.record())
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)
        question = KdeQuestion(session)

        def reached():
            app.check_running()
            return len(changes(session, before)) >= MOMENTS[moment]
        wait_for(answered(session, question, reached), SHOW_TIMEOUT,
                 f"{MOMENTS[moment]} toggles of the show")
        kill(session, killed)
        toggles = check_kwin_report(session, app, before, killed, locks, question)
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
        question = KdeQuestion(session)
        wait_for(answered(session, question, lambda: len(changes(session, before)) >= whole),
                 SHOW_TIMEOUT, "the first show")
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
            wait_for(answered(session, question, played), SHOW_TIMEOUT, "the second show")
            check(session.lock_state() == locks, "the second show did not end as it began")
            app.check_running()
            print("KWin, the portal killed between shows: the next click had a new session and "
                  "played the whole show")
        else:
            toggles = check_kwin_report(session, app, before, killed, locks, question)
            print(f"KWin, its backend killed between shows: the next show stopped after "
                  f"{toggles} toggles and was reported, the lights put back")


# mutter ----------------------------------------------------------------------------------------

GNOME_REASONS = {
    GNOME_BACKEND: REASONS[BACKEND],
    PORTAL: REASONS[PORTAL],
}
GNOME_NAMES = {GNOME_BACKEND: "GNOME's portal backend", PORTAL: "the portal"}
CANCELLED = ("the desktop portal answered Start: the user cancelled",)
# What the program asks of the compositor for each of its windows (its protocol log).
TITLE_REQUEST = re.compile(r'xdg_toplevel[@#]\d+\.set_title\("([^"]*)"\)')


def require_gnome():
    require("mutter", "tesseract", "Xvfb", "xdotool")
    if not os.path.exists("/usr/libexec/xdg-desktop-portal-gnome"):
        print("SKIPPED: xdg-desktop-portal-gnome not installed", file=sys.stderr)
        sys.exit(SKIPPED)


def gnome_changes(session, before):
    """[(num, caps), ...] after each change of the Xvfb's Num or Caps Lock since `before` lines of
    the watcher's record (Scroll Lock never lights on Wayland)."""
    states, last = [], None
    for _, (num, caps, _) in session.lights.record()[before - 1:]:
        if last is not None and (num, caps) != last:
            states.append((num, caps))
        last = (num, caps)
    return states


def gnome_program(session, args):
    # The portal calls tell, where a case fails, how far each session came.
    session.watch_portal_calls()
    # The protocol log tells the titles of the windows the program opens.
    return session.glowdance(args.glowdance, WAYLAND_DEBUG="client")


def asked_and_shared(session, app):
    """Clicks the push button, waits for GNOME's question and says yes to it. Returns at once:
    reading the screen until the question has gone would take longer than the show's first
    steps."""
    session.click_window(Glowdance.BUTTON)
    session.share(session.wait_for_question(process=app))


REFUSED_AT_ONCE = ("the desktop portal answered CreateSession: ended by the desktop "
                   "(response 2)",)


def refused_at_once(session, app):
    """After the loss, whether the report came without a new question (GNOME refused the new
    session before asking), or the question came; waits for one of them."""
    def either():
        app.check_running()
        words = session.words()
        if "Cancel" in words and "Allow" in words:
            return "asked"
        return "reported" if "12345" in " ".join(words) else None
    return wait_for(either, SHOW_TIMEOUT, "a new question or the report") == "reported"


def remembered(session):
    """Whether the grant of the first question was kept: a portal that remembers grants
    (RemoteDesktop version 2) gave the program a restore token, which it keeps. A new session
    after a loss is then granted from it, and nobody is asked. Asked before the kill, since asking
    the portal would start it again."""
    token = os.path.join(session.env["XDG_STATE_HOME"], "glowdance", "remote-desktop-token")
    return session.remote_desktop_version() >= 2 and os.path.exists(token)


def reported_unasked(session, app):
    """Waits for the report, checking that no new question comes before it."""
    def reported():
        app.check_running()
        words = session.words()
        check(not ("Cancel" in words and "Allow" in words),
              f"asked anew although the grant was kept; the program wrote:\n{said(app)}")
        return "12345" in " ".join(words)
    wait_for(reported, SHOW_TIMEOUT, "the report, with nothing asked anew")


def check_granted_from_token(session, app, killed, locks, before):
    """After a loss with the grant kept: nothing is asked, the new session puts the lights back
    (the Xvfb shows them back by the report or a moment after it), and the report's reason is
    the loss's. (GNOME's backend started anew may still
    refuse the new session at once: then that is the reason and the lights stay.) Returns the
    show's toggles and whether the new session was granted."""
    reported_unasked(session, app)
    toggles = len(gnome_changes(session, before))
    check(toggles < wayland_toggles(locks),
          f"{toggles} toggles: the show went on after its keyboard was lost")
    at_report = session.lock_state()
    refusals = REFUSED_AT_ONCE if killed == GNOME_BACKEND else ()
    check_gnome_report(session, app, GNOME_REASONS[killed] + refusals)
    refused = any(f"({why})" in app.printed() for why in refusals)
    if not refused:
        # Nested mutter sets the Xvfb's lights after its own state has changed: they may follow
        # a moment after the report is on the screen.
        try:
            wait_for(lambda: session.lock_state() == locks, AFTER_SHOW_TIMEOUT,
                     f"the Xvfb's lights back at {locks} (they were at {at_report} by the "
                     "report)")
        except AssertionError as why:
            # What the program was told and sent, to tell a lost press from a late one.
            told = [line for line in app.printed().splitlines()
                    if re.search(r"wl_keyboard[@#]\d+\.(modifiers|key|enter|leave)\(", line)]
            raise AssertionError(
                f"{why}; the program wrote:\n{said(app)}\nits keyboard events, the last 30:\n" +
                "\n".join(told[-30:]) + f"\nits portal calls: {session.portal_calls()}\nthe "
                f"portals:\n{session.portal_log()[-3000:]}") from None
        at_report = locks
    check(session.lock_state() == at_report, "the lights changed after the report")
    return toggles, not refused


def answer_new_question(session, app, answer):
    try:
        question = session.wait_for_question(process=app)
    except AssertionError as missing:
        raise AssertionError(f"{missing}; the program wrote:\n{said(app)}\nthe "
                             f"portals:\n{session.portal_log()[-3000:]}") from None
    (session.share if answer == "share" else session.cancel)(question)
    session.question_gone()


def check_gnome_report(session, app, reasons):
    """The report comes in a box titled "Glowdance" with the read's error, answered as
    check_report has it."""
    def seen():
        def reported():
            app.check_running()
            words = " ".join(session.words())
            return "12345" in words and "Could not read key states!" in words
        wait_for(reported, SHOW_TIMEOUT, "the error report on the screen")
        titles = TITLE_REQUEST.findall(app.printed())
        # No other box of the program's comes in these cases.
        check(Glowdance.MESSAGE_BOX_TITLE in titles,
              f"the report is not a box titled {Glowdance.MESSAGE_BOX_TITLE!r}: {titles}")
    check_report(app, reasons, seen, lambda: session.key("Return"))


def gnome_killed_during_show(args, killed, moment):
    require_gnome()
    locks = (True, False)
    # In the blink a person grants the new session, in the chase refuses it.
    answer = "share" if moment == "blink" else "cancel"
    with GnomeSession(args.watcher, locks=locks) as session:
        app = gnome_program(session, args)
        session.window_origin()
        before = len(session.lights.record())
        asked_and_shared(session, app)

        def reached():
            app.check_running()
            return len(gnome_changes(session, before)) >= MOMENTS[moment]
        wait_for(reached, SHOW_TIMEOUT, f"{MOMENTS[moment]} toggles of the show")
        kept = remembered(session)
        kill(session, killed)
        if kept:
            toggles, granted = check_granted_from_token(session, app, killed, locks, before)
            ending = ("the kept grant served a new session unasked, the lights came back"
                      if granted else "GNOME refused the new session at once, the lights stayed")
            print(f"mutter, {GNOME_NAMES[killed]} killed in the {moment}: the show stopped after "
                  f"{toggles} toggles, {ending}; reported")
            return
        if killed == GNOME_BACKEND and refused_at_once(session, app):
            # The bus starts GNOME's backend anew for the presses into the session it no longer
            # knows, which it does not survive; asked while it starts again, it may refuse the
            # new session before any question. The program then reports that refusal.
            lost_at = session.lock_state()
            toggles = len(gnome_changes(session, before))
            check(toggles < wayland_toggles(locks),
                  f"{toggles} toggles: the show went on after its keyboard was lost")
            check_gnome_report(session, app, REFUSED_AT_ONCE)
            check(session.lock_state() == lost_at,
                  f"the lights moved from {lost_at} to {session.lock_state()} without a session")
            print(f"mutter, {GNOME_NAMES[killed]} killed in the {moment}: the show stopped after "
                  f"{toggles} toggles; GNOME, starting its backend again, refused the new "
                  f"session at once, which was reported; the lights stayed")
            return
        answer_new_question(session, app, answer)
        # The presses stopped with the loss; by the new question's answer nothing more came.
        lost_at = session.lock_state()
        toggles = len(gnome_changes(session, before))
        check(toggles < wayland_toggles(locks),
              f"{toggles} toggles: the show went on after its keyboard was lost")
        if answer == "share":
            wait_for(lambda: session.lock_state() == locks, 30,
                     f"the lights back at {locks}, not {session.lock_state()}")
            check_gnome_report(session, app, GNOME_REASONS[killed])
            check(session.lock_state() == locks, "the lights changed after the report")
            ending = "the lights came back through the new session"
        else:
            check_gnome_report(session, app, CANCELLED)
            check(session.lock_state() == lost_at,
                  f"the lights moved from {lost_at} to {session.lock_state()} without a session")
            ending = "the new question cancelled, the lights stayed where the show left them"
    print(f"mutter, {GNOME_NAMES[killed]} killed in the {moment}: the show stopped after "
          f"{toggles} toggles, GNOME asked anew, {ending}; reported")


def gnome_killed_between_shows(args, killed):
    require_gnome()
    locks = (False, True)
    whole = wayland_toggles(locks)
    with GnomeSession(args.watcher, locks=locks) as session:
        app = gnome_program(session, args)
        session.window_origin()
        before = len(session.lights.record())
        asked_and_shared(session, app)
        wait_for(lambda: len(gnome_changes(session, before)) >= whole, SHOW_TIMEOUT,
                 "the first show")
        check(session.lock_state() == locks, "the first show did not end as it began")
        kept = remembered(session)
        kill(session, killed)
        before = len(session.lights.record())
        session.click_window(Glowdance.BUTTON)
        if kept and killed == PORTAL:
            # Known at once: the click has a new session from the kept grant, unasked, which
            # serves the whole show.
            def played():
                app.check_running()
                words = session.words()
                check(not ("Cancel" in words and "Allow" in words),
                      f"asked anew although the grant was kept; the program wrote:\n{said(app)}")
                check("12345" not in " ".join(words), f"an error was reported:\n{said(app)}")
                return len(gnome_changes(session, before)) >= whole
            wait_for(played, SHOW_TIMEOUT, "the second show")
            check(session.lock_state() == locks, "the second show did not end as it began")
            app.check_running()
            print("mutter, the portal killed between shows: the next click had a new session "
                  "from the kept grant, unasked, and played the whole show")
        elif kept:
            toggles, granted = check_granted_from_token(session, app, killed, locks, before)
            print(f"mutter, GNOME's backend killed between shows: the next show stopped after "
                  f"{toggles} toggles; " + ("the kept grant served a new session unasked, which "
                  "put the lights back" if granted else "GNOME refused the new session at once") +
                  "; reported")
        elif killed == PORTAL:
            # Known at once: the click asks anew, before anything is pressed.
            answer_new_question(session, app, "cancel")
            check_gnome_report(session, app, CANCELLED)
            check(gnome_changes(session, before) == [],
                  f"the lights changed: {gnome_changes(session, before)}")
            print("mutter, the portal killed between shows: the next click asked anew and, "
                  "refused, was reported; nothing changed")
        elif refused_at_once(session, app):
            # As in the show: GNOME's backend, started anew, refused the new session at once.
            toggles = len(gnome_changes(session, before))
            check(toggles < whole, f"{toggles} toggles: the show went on")
            lost_at = session.lock_state()
            check_gnome_report(session, app, REFUSED_AT_ONCE)
            check(session.lock_state() == lost_at, "the lights moved without a session")
            print(f"mutter, GNOME's backend killed between shows: the next show stopped after "
                  f"{toggles} toggles; GNOME, starting its backend again, refused the new session "
                  f"at once, which was reported")
        else:
            # The presses of the next show go nowhere; noticed, the show asks anew.
            answer_new_question(session, app, "share")
            toggles = len(gnome_changes(session, before))
            check(toggles < whole, f"{toggles} toggles: the show went on")
            wait_for(lambda: session.lock_state() == locks, 30,
                     f"the lights back at {locks}, not {session.lock_state()}")
            check_gnome_report(session, app, GNOME_REASONS[killed])
            print(f"mutter, GNOME's backend killed between shows: the next show stopped after "
                  f"{toggles} toggles, asked anew, put the lights back and was reported")


def cases():
    table = {}
    for desktop, backend, during, between in (
            ("kwin", BACKEND, killed_during_show, killed_between_shows),
            ("mutter", GNOME_BACKEND, gnome_killed_during_show, gnome_killed_between_shows)):
        for name, killed in (("backend", backend), ("portal", PORTAL)):
            for moment in MOMENTS:
                table[f"{desktop}-{name}-killed-{moment}"] = \
                    lambda args, f=during, k=killed, m=moment: f(args, k, m)
            table[f"{desktop}-{name}-killed-between-shows"] = \
                lambda args, f=between, k=killed: f(args, k)
    return table


if __name__ == "__main__":
    run_cases(cases(), __doc__, needs=("glowdance", "tools", "watcher"))
