#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real glowdance on a desktop during a show: a window manager that pings it and a window
that covers it, user input that must wait for the show's end, and the signals that end it.

    glowdance_desktop.py --glowdance PATH --watcher PATH CASE
    glowdance_desktop.py --list-cases

CASE is close-during-show-under-metacity, uncovered-during-show-under-metacity,
banner-click-during-show, sighup-ignored-from-start, or one of the signal cases
(SIGNAL_CASES).
"""

import ctypes
import ctypes.util
import os
import select
import signal
import subprocess
import tempfile
import time

from glowdance_e2e import describe, session
from harness.window_manager import XEvent
from harness import Glowdance, Timeout, check, expected_toggles, run_cases, wait_for

DEADLINE = 30
# metacity shows its "not responding" box about 5 s after a ping that got no answer.
NOT_RESPONDING_WATCH_S = 8

# Signals that end the program, sent during a show after the steps up to AFTER_PAUSES pauses
# (or while the window idles: None), from a start state of the lights.
BOTH_ON = (True, False, True)
CAPS_ONLY = (False, True, False)
SIGNAL_CASES = {
    "sigterm-in-blink-from-num-and-scroll": (signal.SIGTERM, BOTH_ON, 5),
    "sigterm-in-chase-from-caps": (signal.SIGTERM, CAPS_ONLY, 17),
    "sigint-in-chase-from-num-and-scroll": (signal.SIGINT, BOTH_ON, 14),
    "sigint-in-blink-from-caps": (signal.SIGINT, CAPS_ONLY, 2),
    "sighup-in-chase-from-num-and-scroll": (signal.SIGHUP, BOTH_ON, 25),
    "sighup-in-blink-from-caps": (signal.SIGHUP, CAPS_ONLY, 9),
    "sigterm-while-idle": (signal.SIGTERM, BOTH_ON, None),
    "sigint-while-idle": (signal.SIGINT, CAPS_ONLY, None),
    "sighup-while-idle": (signal.SIGHUP, BOTH_ON, None),
}


# --- A small X client of the test's own, through Xlib ---------------------------------------

_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY_MASK = 1 << 17
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_CW_OVERRIDE_REDIRECT = 1 << 9


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


class XConnection:
    """An Xlib connection to a display, for what the X tools cannot do."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                              ctypes.POINTER(_SetWindowAttributes)]
        x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.connection = x.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open the X display {display}")
        self.root = x.XDefaultRootWindow(self.connection)

    def close(self):
        self.x.XCloseDisplay(self.connection)

    def atom(self, name):
        return self.x.XInternAtom(self.connection, name.encode(), 0)

    def covering_window(self, x, y, width, height, colour):
        """A plain window above everything, which no window manager moves or frames."""
        window = self.x.XCreateSimpleWindow(self.connection, self.root, x, y, width, height, 0,
                                            0, colour)
        attributes = _SetWindowAttributes(override_redirect=1)
        self.x.XChangeWindowAttributes(self.connection, window, _CW_OVERRIDE_REDIRECT,
                                       ctypes.byref(attributes))
        self.x.XMapRaised(self.connection, window)
        self.x.XSync(self.connection, 0)
        return window

    def move(self, window, x, y):
        self.x.XMoveWindow(self.connection, window, x, y)
        self.x.XSync(self.connection, 0)

    def ping(self, window, timestamp, timeout):
        """Pings `window` as a window manager does (_NET_WM_PING) and waits for its answer,
        which a client sends back to the root window. True when it came in time. Qt sends it
        for the structure rather than the substructure of the root, so both are selected."""
        protocols = self.atom("WM_PROTOCOLS")
        ping = self.atom("_NET_WM_PING")
        self.x.XSelectInput(self.connection, self.root,
                            _STRUCTURE_NOTIFY_MASK | _SUBSTRUCTURE_NOTIFY_MASK)
        event = XEvent()
        message = event.xclient
        message.type = _CLIENT_MESSAGE
        message.window = window
        message.message_type = protocols
        message.format = 32
        message.data[0] = ping
        message.data[1] = timestamp
        message.data[2] = window
        self.x.XSendEvent(self.connection, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.connection, 0)
        deadline = time.monotonic() + timeout
        while True:
            while self.x.XPending(self.connection):
                answer = XEvent()
                self.x.XNextEvent(self.connection, ctypes.byref(answer))
                got = answer.xclient
                if (answer.type == _CLIENT_MESSAGE and got.message_type == protocols
                        and got.data[0] == ping and got.data[1] == timestamp
                        and got.data[2] == window):
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self.x.XConnectionNumber(self.connection)], [], [], left)


# --- A desktop ----------------------------------------------------------------------------

class Metacity:
    """metacity on a display, without compositing: a window that is uncovered must then paint
    itself again, as on any desktop that keeps no copy of it. Its settings stay in memory."""

    def __init__(self):
        self.process = None

    def start(self, xvfb):
        """The session's preparation: metacity manages the screen before the program starts."""
        self.process = subprocess.Popen(
            ["metacity", "--sm-disable", "--compositor=none"],
            env=dict(xvfb.env, GSETTINGS_BACKEND="memory"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in xvfb.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 DEADLINE, "metacity to manage the screen")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=DEADLINE)


def framed_window(xvfb):
    """The program's window once the window manager has framed it."""
    window = xvfb.wait_for_window(Glowdance.WINDOW_TITLE)
    wait_for(lambda: "= " in xvfb.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"),
             DEADLINE, "the window's frame")
    return window


def client_rectangle(xvfb, window):
    """x, y, width, height of the window's client area on the screen."""
    info = dict(line.strip().split(":", 1) for line in xvfb.run("xwininfo", "-id", str(window))
                .splitlines() if ":" in line and "xwininfo" not in line)
    return tuple(int(info[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y",
                                            "Width", "Height"))


def not_responding_boxes(xvfb):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "metacity-dialog"],
                           env=xvfb.env, capture_output=True, text=True, timeout=60)
    return found.stdout.split()


def screenshot(xvfb, window, path):
    xvfb.screenshot(window, path)
    return path


def painted(picture):
    """Whether the window shows its pictures, rather than the black of a window not painted yet
    (a slow start, under the sanitizers, may leave it so for a while): the banner alone has
    well over a hundred colours."""
    colours = subprocess.run(["identify", "-format", "%k", picture], capture_output=True,
                             text=True, check=True, timeout=60).stdout
    return int(colours) >= 16


def differing_pixels(first, second):
    compared = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                              capture_output=True, text=True, timeout=60)
    return int(float(compared.stderr.split()[0]))


def stop_when_settled(watcher, start):
    """Stops the watcher once its record is back at `start`, or after a few seconds: the
    server may still be handling the last presses of a program that has just ended."""
    try:
        wait_for(lambda: watcher.record()[-1][1] == start, 5, "the lights to settle")
    except Timeout:
        pass  # the comparison of the whole record says what went wrong
    watcher.stop()


def toggles_through(start, pauses):
    """How many of a show's toggles come up to and with the step after `pauses` pauses."""
    return len([p for p, _ in expected_toggles(start) if p <= pauses])


# --- The cases ----------------------------------------------------------------------------

def close_during_show(args):
    """The titlebar's close button clicked while a show plays: metacity asks the program to
    close and pings it. No "not responding" box may come up, the program keeps answering
    pings, the show ends as it began, and then the close is carried out."""
    start = BOTH_ON
    per_show = len(expected_toggles(start))
    wm = Metacity()
    try:
        with session(args, lights=start, prepare=wm.start) as s:
            window = framed_window(s.xvfb)
            left, top, width, _ = client_rectangle(s.xvfb, window)
            s.click_button()
            # As early as can be: the lights' dark start comes before the first pause.
            s.watcher.wait_for_lines(1 + 1, DEADLINE)
            # The close button sits at the title bar's right end.
            s.xvfb.run("xdotool", "mousemove", str(left + width - 18), str(top - 18),
                       "click", "1")
            clicked = time.monotonic()

            # A ping of the test's own, answered while the show still runs.
            x = XConnection(s.xvfb.display)
            try:
                answered = x.ping(window, 4242, 2.0) and s.watcher.count() < 1 + per_show
            finally:
                x.close()
            while time.monotonic() - clicked < NOT_RESPONDING_WATCH_S:
                check(not not_responding_boxes(s.xvfb),
                      f"metacity took the program for hung "
                      f"{time.monotonic() - clicked:.1f} s after the close click")
                time.sleep(0.1)
            check(answered, "the window did not answer a ping during the show")

            status = s.app.process.wait(timeout=DEADLINE)
            check(status == 0, f"the program ended with {status}:\n{s.app.printed()}")
            stop_when_settled(s.watcher, start)
            seen = [describe(lights) for _, lights in s.watcher.record()[1:]]
            wanted = [describe(lights) for _, lights in expected_toggles(start)]
            check(seen == wanted, f"the lights went\n  {seen}\nnot\n  {wanted}")
            check(s.xvfb.lights() == start,
                  f"xset reports {describe(s.xvfb.lights())} at the end")
    finally:
        wm.stop()
    print(f"closed during a show under metacity: no box in {NOT_RESPONDING_WATCH_S} s, "
          f"the whole show from {describe(start)}, then status 0")


def uncovered_during_show(args):
    """A window covers the program's window during a show and moves away: the program paints
    its window again at once, as it looked before the show."""
    start = CAPS_ONLY
    per_show = len(expected_toggles(start))
    wm = Metacity()
    try:
        with session(args, lights=start, prepare=wm.start) as s, \
                tempfile.TemporaryDirectory() as pictures:
            xvfb = s.xvfb
            window = framed_window(xvfb)
            # The pointer stays away and the show is started from the keyboard, so that the
            # window looks the same before and during the show.
            xvfb.run("xdotool", "mousemove", "630", "470")
            xvfb.run("xdotool", "windowactivate", "--sync", str(window))
            idle = os.path.join(pictures, "idle.png")
            again = os.path.join(pictures, "again.png")
            wait_for(lambda: painted(screenshot(xvfb, window, idle)) and
                     differing_pixels(idle, screenshot(xvfb, window, again)) == 0,
                     DEADLINE, "the idle window to be painted")

            xvfb.run("xdotool", "key", "space")
            s.watcher.wait_for_lines(1 + 4, DEADLINE)
            left, top, width, height = client_rectangle(xvfb, window)
            x = XConnection(xvfb.display)
            try:
                cover = x.covering_window(left - 20, top - 60, width + 40, height + 80,
                                          0xff0000)
                covered = os.path.join(pictures, "covered.png")
                wait_for(lambda: differing_pixels(screenshot(xvfb, window, covered), idle) > 0,
                         DEADLINE, "the cover to hide the window")
                x.move(cover, 0, 300)

                shown = os.path.join(pictures, "uncovered.png")
                differing = []

                def painted_or_over():
                    over = s.app.process.poll() is not None or s.watcher.count() == 1 + per_show
                    differing.append(differing_pixels(screenshot(xvfb, window, shown), idle))
                    return differing[-1] == 0 or over

                wait_for(painted_or_over, DEADLINE, "the window to be painted again")
                check(differing[-1] == 0 and s.watcher.count() < 1 + per_show,
                      f"the window was not painted again during the show: {differing[-2:]} "
                      f"pixels differed from the idle window in the last screenshots")
            finally:
                x.close()

            s.watcher.wait_for_lines(1 + per_show, DEADLINE)
            status = s.close(timeout=DEADLINE)
            check(status == 0, f"the program ended with {status}:\n{s.app.printed()}")
            check(xvfb.lights() == start, f"xset reports {describe(xvfb.lights())} at the end")
    finally:
        wm.stop()
    print("uncovered during a show: painted again at once, as it looked before the show")


def banner_click_during_show(args):
    """A click on the banner during a show waits: the about box opens once the show has
    ended, not before."""
    start = CAPS_ONLY
    per_show = len(expected_toggles(start))
    with session(args, lights=start) as s:
        s.click_button()
        s.watcher.wait_for_lines(1 + 4, DEADLINE)
        s.click_banner()
        while s.watcher.count() < 1 + per_show:
            if s.xvfb.visible_windows(Glowdance.MESSAGE_BOX_TITLE):
                # Only the show's last toggle may have come just before.
                s.watcher.wait_for_lines(1 + per_show, 2)
                break
            time.sleep(0.05)
        s.wait_for_message_box()
        stop_when_settled(s.watcher, start)
        seen = [describe(lights) for _, lights in s.watcher.record()[1:]]
        wanted = [describe(lights) for _, lights in expected_toggles(start)]
        check(seen == wanted, f"the lights went\n  {seen}\nnot\n  {wanted}")
    print("a banner click during a show opened the about box after the whole show")


def restore_toggles(lights, start):
    """The lights after each toggle that puts `lights` back to `start`, Num, Caps, Scroll."""
    lights = list(lights)
    states = []
    for i in range(3):
        if lights[i] != start[i]:
            lights[i] = start[i]
            states.append(tuple(lights))
    return states


def check_ended_early(seen, start, after_pauses):
    """`seen` must be the show's toggles up to the end of some step no earlier than the one
    after `after_pauses` pauses, then the toggles that put the lights back, and not the whole
    show. Returns the number of the show's own toggles."""
    expected = expected_toggles(start)
    ends_of_steps = [n + 1 for n in range(len(expected) - 1)
                     if expected[n + 1][0] != expected[n][0]]
    for k in ends_of_steps:
        if k < toggles_through(start, after_pauses):
            continue
        states = [lights for _, lights in expected[:k]]
        if seen == states + restore_toggles(states[-1], start):
            return k
    raise AssertionError(f"the lights went {[describe(lights) for lights in seen]}: not the show from "
                         f"{describe(start)} up to a step after pause {after_pauses}, then "
                         f"straight back")


def ended_by_signal(args, signum, start, after_pauses, ignored_at_start=False):
    name = signal.Signals(signum).name
    # The program inherits the test's dispositions: ignored when the case says so, default
    # otherwise, whatever the test itself was started with.
    previous = signal.signal(signum, signal.SIG_IGN if ignored_at_start else signal.SIG_DFL)
    try:
        s = session(args, lights=start).__enter__()
    finally:
        signal.signal(signum, previous)
    try:
        if after_pauses is not None:
            s.click_button()
            s.watcher.wait_for_lines(1 + toggles_through(start, after_pauses), DEADLINE)
        s.app.process.send_signal(signum)
        if ignored_at_start:
            s.watcher.wait_for_lines(1 + len(expected_toggles(start)), DEADLINE)
            check(s.app.process.poll() is None, f"{name} ended the program:\n{s.app.printed()}")
            status = s.close(timeout=DEADLINE)
        else:
            status = s.app.process.wait(timeout=DEADLINE)
        stop_when_settled(s.watcher, start)
        seen = [lights for _, lights in s.watcher.record()[1:]]
        if ignored_at_start:
            check(status == 0, f"closed, the program ended with {status}")
            wanted = [lights for _, lights in expected_toggles(start)]
            check(seen == wanted, f"the lights went {[describe(lights) for lights in seen]}")
            what = "ignored: the whole show played"
        else:
            check(status == -signum,
                  f"the program ended with {status}, not by {name}:\n{s.app.printed()}")
            if after_pauses is None:
                check(seen == [], f"the lights changed: {[describe(lights) for lights in seen]}")
                what = "ended at once, lights untouched"
            else:
                try:
                    k = check_ended_early(seen, start, after_pauses)
                except AssertionError as error:
                    raise AssertionError(
                        f"{error}\n(xset reports {describe(s.xvfb.lights())} at the end; the "
                        f"record's times: {[ms for ms, _ in s.watcher.record()]}; the program "
                        f"printed {s.app.printed()!r})") from None
                what = f"after {k} toggles, put back with {len(seen) - k} more, then ended"
        check(s.xvfb.lights() == start, f"xset reports {describe(s.xvfb.lights())} at the end")
    finally:
        s.stop()
    print(f"{name} from {describe(start)}: {what}")


def case(function, *values, **options):
    return lambda args: function(args, *values, **options)


CASES = {
    "close-during-show-under-metacity": close_during_show,
    "uncovered-during-show-under-metacity": uncovered_during_show,
    "banner-click-during-show": banner_click_during_show,
    # Started with SIGHUP ignored (as nohup does), the program keeps ignoring it.
    "sighup-ignored-from-start": case(ended_by_signal, signal.SIGHUP, CAPS_ONLY, 6,
                                      ignored_at_start=True),
    **{name: case(ended_by_signal, *values) for name, values in SIGNAL_CASES.items()},
}

if __name__ == "__main__":
    run_cases(CASES, __doc__)
