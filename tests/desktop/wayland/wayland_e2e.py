#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real glowdance on real Wayland compositors started headless, clicked with real pointer
events, the lock state observed by programs of the tests.

    wayland_e2e.py --glowdance PATH --tools DIR --watcher PATH [--ei yes|no] CASE
    wayland_e2e.py --list-cases

The cases:
    kwin-show-NC      KWin with the real portal and KDE's backend, and Xwayland: a whole show
                      from Num Lock N and Caps Lock C (each 0 or 1), step by step as KWin's
                      keystate protocol reports it; Xwayland's own lights never move. The
                      question that Plasma 6's portal asks is answered as a person would.
                      Where the portal hands out EIS connections (RemoteDesktop version 2) and
                      the program speaks EI (--ei yes), every key event goes over EIS and none
                      through D-Bus; else all 148 go through D-Bus.
    mutter-show-NC    mutter with the real portal frontend and the test backend: the same show
                      as mutter tells it to the window that has the focus.
    mutter-eis-show-NC
                      the same with a test backend that hands out mutter's own EIS
                      connections: every key event goes over EIS, none through D-Bus, the
                      locks as mutter tells them go as the show says and end as they began.
                      (Only where the program speaks EI; the events reach mutter unseen, so
                      their times are not checked here.)
    mutter-title-bar  mutter draws no frames, so the program draws its window's title bar: a
                      double click on the title and clicks where Qt's frames put maximize and
                      minimize ask mutter for neither, nor for a move, and the close button
                      ends the program with status 0.
    mutter-refused    the backend refuses the session: error 12345, nothing changes.
    mutter-closed-while-asked
                      the window closed (Alt+F4) while the backend leaves the question open:
                      the question is taken back, then the session; nothing is pressed, no
                      box comes, the program ends with status 0.
    sway-no-remote-desktop
                      sway, whose portal has no remote desktop, and Xwayland beside it: the
                      click reports error 12345 and neither the session's lights nor
                      Xwayland's change.
    sway-xwayland-only
                      the program reaches only sway's Xwayland: it plays nothing into it and
                      reports error 12345.

A case exits with 77 (skipped) when its compositor is not installed, and fails for anything
else. Needs Debian's /usr/bin/python3.
"""

import re
import shutil
import subprocess
import sys
import tempfile
import time

from harness import Watcher, expected_wayland_toggles
from harness.step_timing import check_step_times
from harness.wayland import (KEY_ENTER, Glowdance, KWinSession, MutterSession, SwaySession,
                             Timeout, check, lock_state, run_cases, wait_for)

SKIPPED = 77
SHOW_TIMEOUT = 90
AFTER_SHOW_TIMEOUT = 10

# xkbcommon's real modifiers have fixed indices: Lock is 1, Mod2 (Num Lock in every standard
# keymap) is 4.
CAPS_MASK, NUM_MASK = 1 << 1, 1 << 4
# Lines of libwayland's protocol log (WAYLAND_DEBUG): "[time] object@id.event(...)"; from
# wayland 1.23 on "[time] {queue} object#id.event(...)", the queue named only for some queues.
EVENT = r"^\[\s*\d+\.\d+\]\s+(?:\{[^}]*\}\s+)?"
MODIFIERS_EVENT = re.compile(
    EVENT + r"wl_keyboard[@#](\d+)\.modifiers\(\d+, \d+, \d+, (\d+), \d+\)", re.M)
KEYBOARD_ENTER = re.compile(EVENT + r"wl_keyboard[@#]\d+\.enter\(", re.M)
POINTER_AT = re.compile(
    EVENT + r"wl_pointer[@#]\d+\.(?:enter\(\d+, wl_surface[@#]\d+|motion\(\d+), "
    r"([\d.]+), ([\d.]+)\)", re.M)
TITLE_REQUEST = re.compile(r'xdg_toplevel[@#]\d+\.set_title\("([^"]*)"\)')


def describe(locks):
    return "".join("1" if on else "0" for on in locks)


def parse_start(text):
    check(re.fullmatch("[01]{2}", text), f"a start state is two digits, not {text!r}")
    return (text[0] == "1", text[1] == "1")


def check_sequence(seen, start, expected):
    """`seen`, the states an observer reported after the start, must be the toggles of one
    show in their order, ending as it began."""
    want = [describe(locks) for _, locks in expected]
    got = [describe(locks) for locks in seen]
    check(got == want, f"the locks went\n  {got}\nnot\n  {want}")
    check(seen[-1] == start, "the show does not end as it began")


def check_steps(times, expected):
    """`times[i]` is when the i-th toggle of `expected` happened: the toggles of one step come
    together, and the steps about one pause apart each."""
    check_step_times([(pauses, ms) for ms, (pauses, _) in zip(times, expected)])


def settle(condition):
    """Waits a while for what may still be on its way; the checks after it tell what came."""
    try:
        wait_for(condition, AFTER_SHOW_TIMEOUT, "the last events")
    except Timeout:
        pass


def require(*programs):
    """Skips the case when a compositor it needs is not installed."""
    missing = [name for name in programs if shutil.which(name) is None]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed", file=sys.stderr)
        sys.exit(SKIPPED)


def check_ended_well(app, after):
    """Waits for the program to end `after` something that should end it, with status 0."""
    try:
        status = app.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program still runs after {after}:\n"
                             f"{app.printed()[-3000:]}") from None
    check(status == 0, f"the program ended with status {status}:\n{app.printed()[-3000:]}")


def check_error_exit(app, timeout=60):
    """Once its error report is closed the program ends with a plain non-zero status."""
    try:
        status = app.process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program still runs after its report was closed:\n"
                             f"{app.printed()}") from None
    # A signal, such as a sanitizer's abort, does not count.
    check(status > 0, f"the program ended with status {status} after an error:\n"
                      f"{app.printed()}")
    return status


def xwayland_watcher(args, display, env):
    """The X light watcher on an Xwayland: its lock state is its own, not the session's."""
    return Watcher(args.watcher, display, dict(env, DISPLAY=display))


def check_unmoved(watcher, what):
    record = watcher.record()
    check(len(record) == 1, f"{what} changed: {record}")


# KWin ------------------------------------------------------------------------------------------


# KDE's portal from Plasma 6 on asks whether the program may control the input, in a dialog of
# this title whose default button allows it; the one of Plasma 5.27 asks nothing.
KDE_QUESTION = "Remote control requested"
ANSWER_AGAIN_S = 2


class KdeQuestion:
    """Answers the portal's question while the test waits for the show: whenever KWin's active
    window is the question, Enter answers it as a person would (again after a while, in case
    the dialog took the first press before it was ready)."""

    def __init__(self, session):
        self.session = session
        self.answered_at = None

    def answer_if_asked(self):
        """Call after session.windows(), which tells the active window."""
        if self.session.active_window == KDE_QUESTION and (
                self.answered_at is None or time.monotonic() - self.answered_at > ANSWER_AGAIN_S):
            self.session.press(KEY_ENTER)
            self.answered_at = time.monotonic()

    @property
    def asked(self):
        return self.answered_at is not None


# Every show makes as many key events (74 press/release pairs, whatever the start).
SHOW_KEY_EVENTS = 148


def check_key_path(args, session):
    """Tells how the show's key events went, from the portal's calls that the session saw:
    over EIS where the portal and the program both can, else one D-Bus call each."""
    calls = session.portal_calls()
    presses = calls.count("NotifyKeyboardKeycode")
    if args.ei == "yes" and session.portal_version() >= 2:
        check(calls.count("ConnectToEIS") == 1,
              f"the program asked for {calls.count('ConnectToEIS')} EIS connections: {calls}")
        check(presses == 0, f"{presses} key events went through D-Bus beside EIS")
        return "over EIS"
    check("ConnectToEIS" not in calls, f"the program asked for EIS: {calls}")
    check(presses == SHOW_KEY_EVENTS,
          f"{presses} key events went through D-Bus, not {SHOW_KEY_EVENTS}")
    return "through D-Bus"


def begin_kwin_show(args, session, answer=True):
    """Starts the program in the KWin `session`, clicks its button and waits for the show to
    begin. With `answer` the portal's question is answered whenever it is put; without it, a
    question is a failure. (app, changes, question): the program, the lights' record since the
    click as a function, and the portal's question."""
    before = len(session.lights.record())
    app = session.glowdance(args.glowdance)
    window = session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
    app.check_running()
    # KWin frames the window itself: the program draws no title bar of its own.
    check(tuple(window[2:]) == Glowdance.SIZE,
          f"the window's surface is {window[2:]}, not its client area {Glowdance.SIZE}")
    session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)

    def changes():
        return session.lights.record()[before:]

    question = KdeQuestion(session)

    def begun():
        app.check_running()
        windows = session.windows()
        check(answer or KDE_QUESTION not in windows,
              f"the portal asked {KDE_QUESTION!r} again")
        if changes() or Glowdance.MESSAGE_BOX_TITLE in windows:
            return True
        question.answer_if_asked()
        return False
    wait_for(begun, SHOW_TIMEOUT, "the show to begin")
    check(changes(), "the program reported an error where KWin's portal grants the session")
    return app, changes, question


def kwin_show(args, start):
    require("kwin_wayland", "Xwayland")
    expected = expected_wayland_toggles(start)
    with KWinSession(args.tools, xwayland=True) as session:
        session.set_locks(start)
        xwayland = xwayland_watcher(args, session.xwayland_display, session.env)
        session.on_stop(xwayland.stop)
        session.watch_portal_calls()
        app, changes, question = begin_kwin_show(args, session)
        # Once the show has begun, a click on the banner waits for it to end: the about box
        # opens once nothing more is to come from the program. (A click that came before the
        # show began would be answered first.)
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BANNER)
        session.wait_for_window(Glowdance.MESSAGE_BOX_TITLE, timeout=SHOW_TIMEOUT)
        app.check_running()
        # What KWin did last may reach the watcher a moment after the program is done.
        settle(lambda: len(changes()) >= len(expected))
        record = changes()
        check_sequence([lock_state(obj) for _, obj in record], start, expected)
        check_steps([obj["ms"] for _, obj in record], expected)
        check(not any(obj["scroll"] for _, obj in session.lights.record()),
              "Scroll Lock lit on Wayland")
        check_unmoved(xwayland, "Xwayland's lights")
        path = check_key_path(args, session)
        answered = "the portal's question answered, " if question.asked else ""
    print(f"KWin, from {describe(start)}: {answered}{len(expected)} toggles step by step as "
          f"expected, the key events {path}, Xwayland's lights untouched")


# mutter ----------------------------------------------------------------------------------------


def mutter_program(session, args):
    # Without its drawn frame the window's content is the window, which mutter centres; the
    # protocol log tells what mutter sent the window.
    return session.glowdance(args.glowdance, QT_WAYLAND_DISABLE_WINDOWDECORATION="1",
                             WAYLAND_DEBUG="client")


def told_locks(app):
    """[(num, caps), ...] that mutter sent the program's keyboard, repeats left out. The
    program has two keyboard objects, the toolkit's and the backend's own, whose events are
    handled (and logged) at different times; the toolkit's, which hears every event once the
    show is over, is the one with the most."""
    by_keyboard = {}
    for match in MODIFIERS_EVENT.finditer(app.printed()):
        keyboard, locked = match.group(1), int(match.group(2))
        state = (bool(locked & NUM_MASK), bool(locked & CAPS_MASK))
        states = by_keyboard.setdefault(keyboard, [])
        if not states or states[-1] != state:
            states.append(state)
    return max(by_keyboard.values(), key=len, default=[])


def wait_for_focus(app):
    """Waits until mutter has shown the program's window and given it the keyboard."""
    def focused():
        app.check_running()
        return KEYBOARD_ENTER.search(app.printed())
    wait_for(focused, 60, "the program's window to have the focus")


def click_program(session, app, point, origin=None):
    """A click at `point` of the program's window once the program has been told that the
    pointer is there: a window that has just got the focus may not be under the pointer yet.
    `origin()` tells where the window's top left corner is; mutter centres it."""
    origin = origin or (lambda: session.centred(Glowdance.SIZE))
    deadline = time.monotonic() + 30
    while True:
        app.check_running()
        seen = len(POINTER_AT.findall(app.printed()))
        left, top = origin()
        session.move(left + point[0], top + point[1])
        give_up = min(deadline, time.monotonic() + 0.5)
        while time.monotonic() < give_up:
            at = [(round(float(x)), round(float(y))) for x, y in POINTER_AT.findall(app.printed())]
            if point in at[seen:]:
                session.press_button()
                return
            time.sleep(0.01)
        check(time.monotonic() < deadline, f"the pointer never reached {point} of the window")


def wait_for_box_focus(app, count, timeout=60):
    """Waits until the program has asked for `count` windows titled as its message boxes and
    the last of them has the keyboard."""
    def focused():
        app.check_running()
        log = app.printed()
        requests = [m.end() for m in TITLE_REQUEST.finditer(log)
                    if m.group(1) == Glowdance.MESSAGE_BOX_TITLE]
        return len(requests) >= count and KEYBOARD_ENTER.search(log, requests[-1])
    wait_for(focused, timeout, "a message box of the program to have the focus")


def titles(app):
    return TITLE_REQUEST.findall(app.printed())


def lock_presses(forwarded):
    """[(ms, evdev code), ...] of every press of Num or Caps Lock that reached mutter."""
    return [(ms, code) for ms, code, pressed in forwarded if pressed and code in (69, 58)]


def mutter_show(args, start):
    require("mutter")
    expected = expected_wayland_toggles(start)
    with MutterSession(args.tools) as session:
        session.set_locks(start)
        app = mutter_program(session, args)
        wait_for_focus(app)
        app.check_running()
        click_program(session, app, Glowdance.BUTTON)
        presses = lambda: lock_presses(session.forwarded())  # noqa: E731

        def begun():
            app.check_running()
            return presses() or Glowdance.MESSAGE_BOX_TITLE in titles(app)
        wait_for(begun, SHOW_TIMEOUT, "the show to begin")
        check(presses(), "the program reported an error where the portal grants the session")
        # The window is where the button was: a click on the banner once the show has begun,
        # answered once it is over.
        session.click_in(Glowdance.SIZE, *Glowdance.BANNER)
        wait_for_box_focus(app, 1, SHOW_TIMEOUT)
        settle(lambda: len(presses()) >= len(expected))
        settle(lambda: len(told_locks(app)) >= len(expected) + 1)

        # The states that mutter told the window, as many as the show's toggles and in their
        # order: the first is the start, from before the click.
        seen = told_locks(app)
        check(seen and seen[0] == start, f"mutter told the window {seen[:1]} at first, not "
                                         f"{describe(start)}")
        check_sequence(seen[1:], start, expected)
        forwarded = presses()
        check(len(forwarded) == len(expected),
              f"{len(forwarded)} presses reached mutter, not {len(expected)}")
        check_steps([ms for ms, _ in forwarded], expected)
        session.press(28)  # Enter closes the about box
        session.click_observer()
        check(session.lock_state() == start,
              f"the observer sees {describe(session.lock_state())} at the end")
    print(f"mutter, from {describe(start)}: {len(expected)} toggles step by step as expected")


def mutter_eis_show(args, start):
    require("mutter")
    expected = expected_wayland_toggles(start)
    with MutterSession(args.tools, eis=True) as session:
        session.set_locks(start)
        session.watch_portal_calls()
        app = mutter_program(session, args)
        wait_for_focus(app)
        click_program(session, app, Glowdance.BUTTON)

        def begun():
            app.check_running()
            return len(told_locks(app)) > 1 or Glowdance.MESSAGE_BOX_TITLE in titles(app)
        wait_for(begun, SHOW_TIMEOUT, "the show to begin")
        check(len(told_locks(app)) > 1,
              "the program reported an error where the portal grants the session")
        session.click_in(Glowdance.SIZE, *Glowdance.BANNER)
        wait_for_box_focus(app, 1, SHOW_TIMEOUT)
        settle(lambda: len(told_locks(app)) >= len(expected) + 1)
        seen = told_locks(app)
        check(seen[0] == start, f"mutter told the window {seen[:1]} at first, not "
                                f"{describe(start)}")
        check_sequence(seen[1:], start, expected)
        check(session.eis_connections() == 1,
              f"the backend handed out {session.eis_connections()} EIS connections")
        check(session.forwarded() == [], f"presses went through D-Bus: {session.forwarded()}")
        path = check_key_path(args, session)
        session.press(28)  # Enter closes the about box
        session.click_observer()
        check(session.lock_state() == start,
              f"the observer sees {describe(session.lock_state())} at the end")
    print(f"mutter, from {describe(start)}: {len(expected)} toggles as expected, the key events "
          f"{path}")


# The title bar that the program draws where the compositor draws no frames: its height, the
# close button's centre, and where Qt's own frames put maximize and minimize (in from the right:
# Qt 6.4's at 40 and 63, Adwaita's on Qt 6.8 at 59 and 95).
TITLE_BAR_HEIGHT = 30
TITLE_BAR_CLOSE = (Glowdance.SIZE[0] - 16, TITLE_BAR_HEIGHT // 2)
OTHER_BUTTONS = [(Glowdance.SIZE[0] - inset, TITLE_BAR_HEIGHT // 2) for inset in (40, 59, 63, 95)]
FRAMED_SIZE = (Glowdance.SIZE[0], Glowdance.SIZE[1] + TITLE_BAR_HEIGHT)
TOPLEVEL_REQUEST = re.compile(r"xdg_toplevel[@#]\d+\.(set_maximized|set_minimized|move|"
                              r"set_min_size|set_max_size)\(([^)]*)\)")


def toplevel_requests(app, name):
    return [arguments for request, arguments in TOPLEVEL_REQUEST.findall(app.printed())
            if request == name]


def mutter_title_bar(args):
    require("mutter")
    with MutterSession(args.tools) as session:
        # The program as it starts in a GNOME session: Qt's frame left as it would be.
        app = session.glowdance(args.glowdance, WAYLAND_DEBUG="client")
        wait_for_focus(app)
        sizes = (toplevel_requests(app, "set_min_size"), toplevel_requests(app, "set_max_size"))
        wanted = "%d, %d" % FRAMED_SIZE
        check(sizes[0][-1:] == [wanted] and sizes[1][-1:] == [wanted],
              f"the window's least and greatest sizes are {sizes}, not {wanted} both")

        def origin():
            return session.centred(FRAMED_SIZE)
        title = (40, TITLE_BAR_HEIGHT // 2)
        for point in [title, title] + OTHER_BUTTONS:
            try:
                click_program(session, app, point, origin)
            except AssertionError as why:
                # A maximized window is no longer where mutter centred it.
                raise AssertionError(
                    f"{why}; the program had asked mutter to maximize it "
                    f"{len(toplevel_requests(app, 'set_maximized'))} times") from None
        # The close button's click comes after them all, so the program has handled them once
        # it has ended.
        click_program(session, app, TITLE_BAR_CLOSE, origin)
        check_ended_well(app, "a click on its close button")
        # Only a drag of the bar moves the window: a click leaves no move behind.
        for unwanted in ("set_maximized", "set_minimized", "move"):
            check(not toplevel_requests(app, unwanted), f"the program asked mutter to {unwanted}")
    print(f"mutter: the program's own title bar on a {FRAMED_SIZE[0]} x {FRAMED_SIZE[1]} window; "
          f"a double click on the title and clicks where maximize and minimize would be asked "
          f"for nothing, the close button ended the program with status 0")


def clicked_from(session, args, start):
    """The program started on mutter from the locks `start`, its button clicked once it has the
    focus."""
    session.set_locks(start)
    app = mutter_program(session, args)
    wait_for_focus(app)
    click_program(session, app, Glowdance.BUTTON)
    return app


def mutter_refused(args):
    require("mutter")
    start = (True, False)
    with MutterSession(args.tools, refuse=True) as session:
        app = clicked_from(session, args, start)
        wait_for_box_focus(app, 1)
        session.press(28)  # Enter answers the report
        check_error_exit(app)
        check(told_locks(app) == [start], f"mutter told the window {told_locks(app)}")
        check(session.forwarded() == [], f"presses reached mutter: {session.forwarded()}")
        session.click_observer()
        check(session.lock_state() == start, "the locks changed")
    print("mutter, the session refused: an error report, the locks untouched")


def mutter_closed_while_asked(args):
    require("mutter")
    start = (True, False)
    with MutterSession(args.tools, hold=True) as session:
        app = clicked_from(session, args, start)

        def asked():
            app.check_running()
            return "asked" in session.portal_steps()
        wait_for(asked, SHOW_TIMEOUT, "the question")
        session.close_focused_window()
        check_ended_well(app, "its window was closed")
        wait_for(lambda: "session closed" in session.portal_steps(), 30,
                 f"the session to be closed, not only {session.portal_steps()}")
        check(session.portal_steps() == ["asked", "request closed", "session closed"],
              f"the backend saw {session.portal_steps()}")
        check(Glowdance.MESSAGE_BOX_TITLE not in titles(app), f"a box came: {titles(app)}")
        check(session.forwarded() == [], f"presses reached mutter: {session.forwarded()}")
        session.click_observer()
        check(session.lock_state() == start, "the locks changed")
    print("mutter, the window closed while asked: the question taken back, then the session; "
          "nothing pressed, no box, status 0")


# sway ------------------------------------------------------------------------------------------


def read_report(session, title, wanted):
    """The text of the window `title` once it is there and `wanted` can be read off a
    screenshot of it (a new window may take a moment to be drawn); the last text read if it
    never can. Only the window is read: on the whole dark output OCR loses most of the line."""
    window = session.wait_for_window(title)
    deadline = time.monotonic() + 30
    while True:
        with tempfile.NamedTemporaryFile(suffix=".png") as picture:
            session.screenshot(picture.name, window)
            text = subprocess.run(["tesseract", picture.name, "-"], capture_output=True,
                                  text=True, check=True).stdout
        if all(part in text for part in wanted) or time.monotonic() > deadline:
            return text


PLACED_FOR_S = 0.5


def placed_window(session):
    """The program's window once sway has given it its own fixed size and left it where it is
    for a while: sway may first lay it out as a tile, then float it and move it to the middle,
    and a click before that could land on the banner (the more with a slow start, under the
    sanitizers)."""
    seen = {"window": None, "since": 0.0}

    def placed():
        window = session.windows().get(Glowdance.WINDOW_TITLE)
        now = time.monotonic()
        if window != seen["window"]:
            seen.update(window=window, since=now)
        settled = now - seen["since"] >= PLACED_FOR_S
        return window if window and window[2:4] == Glowdance.SIZE and settled and \
            drawn(session, window) else None
    return wait_for(placed, 30, f"the program's window at its size {Glowdance.SIZE}, "
                                f"drawn and where it stays")


def drawn(session, window):
    """Whether sway shows the window's pictures yet, as a person would see them before a
    click: the banner alone has well over a hundred colours, a window not drawn yet one."""
    with tempfile.NamedTemporaryFile(suffix=".png") as picture:
        session.screenshot(picture.name, window)
        colours = subprocess.run(["identify", "-format", "%k", picture.name],
                                 capture_output=True, text=True, check=True).stdout
    return int(colours) >= 16


def sway_error_case(args, env, where):
    require("sway", "Xwayland")
    start = (False, True)
    with SwaySession(args.tools) as session:
        session.start_observer()
        for i, key in enumerate(("Num_Lock", "Caps_Lock")):
            if session.observe_locks()[i] != start[i]:
                session.press(key)
        wait_for(lambda: session.observe_locks() == start, 30, f"the locks {start}")
        xwayland = xwayland_watcher(args, session.xwayland_display, session.env)
        session.on_stop(xwayland.stop)
        # A program on sway's Wayland tells in its protocol log where the pointer is on its
        # window and when its report has the keyboard: where sway says the window is may lag
        # behind where it is.
        on_wayland = where == "xdg_shell"
        app = session.glowdance(args.glowdance, **env(session),
                                **({"WAYLAND_DEBUG": "client"} if on_wayland else {}))
        window = placed_window(session)
        check(window[4] == where, f"the program's window is on {window[4]}, not {where}")
        if on_wayland:
            click_program(session, app, Glowdance.BUTTON, lambda: placed_window(session)[:2])
        else:
            session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)

        def answered():
            app.check_running()
            return len(xwayland.record()) > 1 or Glowdance.MESSAGE_BOX_TITLE in session.windows()
        wait_for(answered, SHOW_TIMEOUT, "the program's report")
        check_unmoved(xwayland, "Xwayland's lights (the show played into Xwayland)")
        text = read_report(session, Glowdance.MESSAGE_BOX_TITLE,
                           ("12345", "Could not read key states!"))
        app.check_running()
        check("12345" in text and "Could not read key states!" in text,
              f"the message box reads {text!r}")
        if on_wayland:
            wait_for_box_focus(app, 1)
        session.press("Return")
        status = check_error_exit(app)
        check_unmoved(xwayland, "Xwayland's lights")
        check(session.observe_locks() == start, "the session's locks changed")
    return text, status


def sway_no_remote_desktop(args):
    # The whole session's environment, DISPLAY of its Xwayland included.
    text, status = sway_error_case(args, lambda s: {"DISPLAY": s.xwayland_display},
                                   "xdg_shell")
    print(f"sway: the report read {text.strip()!r}, status {status}, nothing changed")


def sway_xwayland_only(args):
    # Only Xwayland is reachable: the toolkit runs on it, and the X11 backend must refuse it.
    text, status = sway_error_case(
        args, lambda s: {"DISPLAY": s.xwayland_display, "WAYLAND_DISPLAY": None}, "xwayland")
    print(f"Xwayland under sway: the report read {text.strip()!r}, status {status}, "
          f"nothing played into it")


def cases():
    table = {}
    for start in ("00", "01", "10", "11"):
        table[f"kwin-show-{start}"] = lambda args, s=start: kwin_show(args, parse_start(s))
        table[f"mutter-show-{start}"] = lambda args, s=start: mutter_show(args, parse_start(s))
        table[f"mutter-eis-show-{start}"] = \
            lambda args, s=start: mutter_eis_show(args, parse_start(s))
    table["mutter-title-bar"] = mutter_title_bar
    table["mutter-refused"] = mutter_refused
    table["mutter-closed-while-asked"] = mutter_closed_while_asked
    table["sway-no-remote-desktop"] = sway_no_remote_desktop
    table["sway-xwayland-only"] = sway_xwayland_only
    return table


if __name__ == "__main__":
    run_cases(cases(), __doc__, needs=("glowdance", "tools", "watcher"),
              options=(("ei", "yes when the program was built to send key events over EIS"),))
