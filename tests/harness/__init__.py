# SPDX-License-Identifier: MIT
"""Glowdance in sessions of its own: the end-to-end tests, the benchmarks, the demo, the library
checks and the scripts that start the program on a display of its own use this package, found
with the folder that holds it (tests/) on PYTHONPATH. Here, private X displays; harness.wayland
has Wayland compositors started headless, harness.wine Windows programs under Wine, both made
of the same parts:

    Xvfb            a private X server, and the X tools run on it (lights, windows, clicks)
    Glowdance       the program on a display;  Watcher   glowdance-lights, its JSON record
    close_window    a window manager's close request
    pointer_image   the pointer's picture as the server shows it
    Session         all of these together in a `with` block
    STEPS, expected_toggles    what the lights do during one show (expected_wayland_toggles:
                               those of them that a Wayland session shows)
    wait_for, check, run_cases the waiting, the checks and the main of an end-to-end script
    harness.processes          how the programs of a session start and end, their output kept
                               in a file or read line by line

Everything here waits for conditions with a deadline; nothing sleeps for a fixed time.
"""

from .programs import Glowdance, Watcher
from .show_steps import (PAUSE_MS, PAUSES, STEPS, expected_toggles, expected_wayland_toggles,
                         steps_after_pauses)
from .waiting import DEADLINE, Timeout, check, run_cases, wait_for
from .pointer import pointer_image
from .window_manager import close_window
from .xvfb import LIGHT_NAMES, Xvfb

__all__ = ["Glowdance", "Watcher", "PAUSE_MS", "PAUSES", "STEPS", "expected_toggles",
           "expected_wayland_toggles", "steps_after_pauses", "DEADLINE", "Timeout", "check",
           "run_cases", "wait_for", "close_window", "pointer_image", "LIGHT_NAMES", "Xvfb",
           "Session"]


class Session:
    """A private Xvfb with the program on it, its window found, and the light watcher when one
    is given; when the `with` block ends the program goes first and the server last.

        with Session(glowdance, watcher, lights=(False, True, False)) as session:
            session.click_button()
            session.watcher.wait_for_lines(75, 30)

    `lights` are set before anything else starts, `prepare(xvfb)` runs after that and before
    the watcher and the program start; `server_options` and `screen` go to Xvfb, `env` is added
    to the program's environment, and `record_to`, an open text file, gets a copy of the
    watcher's record as it printed it.
    """

    def __init__(self, program, watcher=None, *, lights=None, prepare=None, server_options=(),
                 screen="640x480x24", env=None, record_to=None):
        self._program = program
        self._watcher = watcher
        self._record_to = record_to
        self._lights = lights
        self._prepare = prepare
        self._server = (server_options, screen)
        self._env = env or {}
        self.xvfb = self.watcher = self.app = self.window = None

    def __enter__(self):
        options, screen = self._server
        self.xvfb = Xvfb(*options, screen=screen)
        try:
            if self._lights is not None:
                self.xvfb.set_lights(self._lights)
            if self._prepare:
                self._prepare(self.xvfb)
            if self._watcher:
                self.watcher = Watcher(self._watcher, self.xvfb.display, self.xvfb.env,
                                       copy_to=self._record_to)
            self.app = Glowdance(self._program, dict(self.xvfb.env, **self._env))
            self.window = wait_for(self._window_or_end, 30, "the program's window")
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_):
        self.stop()

    def _window_or_end(self):
        status = self.app.process.poll()
        check(status is None,
              f"the program ended with {status} before its window showed:\n{self.app.printed()}")
        windows = self.xvfb.visible_windows(Glowdance.WINDOW_TITLE)
        return windows[0] if windows else None

    def stop(self):
        for part in (self.app, self.watcher, self.xvfb):
            if part:
                part.stop()

    def click_button(self, synthetic=False):
        """Clicks the push button: a real pointer event, or with `synthetic` one sent to the
        window (for a server without XTEST)."""
        self.xvfb.click(self.window, *Glowdance.BUTTON, synthetic=synthetic)

    def click_banner(self):
        self.xvfb.click(self.window, *Glowdance.BANNER)

    def wait_for_message_box(self):
        """The about box or the error report, whichever the program shows; returns its window."""
        return self.xvfb.wait_for_window(Glowdance.MESSAGE_BOX_TITLE)

    def close(self, timeout=30):
        """Closes the window as a window manager's close button does; returns the exit status."""
        close_window(self.xvfb.display, self.window)
        return self.app.process.wait(timeout=timeout)
