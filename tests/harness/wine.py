# SPDX-License-Identifier: MIT
"""Windows programs under Wine on a private Xvfb, and the key observer that watches them.

One wineserver serves every program of a Wine prefix, whatever their X display, and a low-level
keyboard hook sees the key events of all of them, so a session begins and ends by ending
whatever its prefix runs: the cases of one prefix run one at a time.

The first Wine program of a session starts the wineserver and Wine's own system processes, which
keep its standard error open until the wineserver ends. So no Wine program started here writes
its standard error to a pipe that anyone waits to see closed: it goes to a file.
"""

import os
import shutil
import signal
import subprocess
import tempfile

from .processes import Program, ProgramLines
from .waiting import DEADLINE, Timeout, check, run_cases, wait_for
from .window_manager import close_window
from .xvfb import Xvfb

__all__ = ["KeyObserver", "WineProgram", "WineSession", "Timeout", "check", "close_window",
           "run_cases", "wait_for"]

VK_SHIFT_KEYS = (16, 160, 161)
VK_RETURN = 13


class WineSession:
    """A private Xvfb and a Wine prefix emptied of running programs before and after: `prefix`
    or the one WINEPREFIX names, made if it does not exist, and made anew with `fresh`."""

    def __init__(self, wine, prefix=None, fresh=False):
        self.wine = wine
        self.prefix = prefix or os.environ.get("WINEPREFIX")
        check(self.prefix, "WINEPREFIX names no Wine prefix")
        self.fresh = fresh
        self.xvfb = None
        self.programs = []

    def __enter__(self):
        self.xvfb = Xvfb()
        self.env = dict(self.xvfb.env, WINEPREFIX=self.prefix, WINEARCH="win64")
        self.env.setdefault("WINEDEBUG", "-all")
        # No Mono or Gecko (nothing here needs them), and no menu entries on the host.
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
        try:
            self.end_wine()
            if self.fresh:
                shutil.rmtree(self.prefix, ignore_errors=True)
            if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                self.wine_tool("wineboot", "--init", timeout=600)
                self.wait_for_wine(600)
            # Xvfb's keymap ties Scroll Lock to no modifier, so the server keeps no Scroll Lock
            # state of its own and Wine, which reads the locks from the modifiers, would switch
            # its Scroll Lock off at every real key event. Tied to a modifier, the key locks as
            # Num Lock and Caps Lock do.
            self.xvfb.run("xmodmap", "-e", "add mod3 = Scroll_Lock")
        except BaseException:
            self.xvfb.stop()
            raise
        return self

    def __exit__(self, *_):
        for program in self.programs:
            program.stop()
        self.end_wine()
        self.xvfb.stop()

    def end_wine(self):
        """Ends every program of the prefix and its wineserver, and waits for that."""
        for argument in ("-k", "-w"):
            subprocess.run(["wineserver", argument], env=self.env, timeout=DEADLINE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_for_wine(self, timeout=DEADLINE):
        """Waits until no program of the prefix runs any more and its wineserver has ended,
        having written the registry."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wine_tool(self, *command, timeout=DEADLINE, standard_error=False):
        """Runs one of Wine's own programs (wineboot, reg, uninstaller, ...) to its end and
        returns what it printed, with `standard_error` what it printed there too; a failure is
        an error."""
        with tempfile.TemporaryFile(mode="w+") as out, tempfile.TemporaryFile(mode="w+") as err:
            done = subprocess.run([self.wine, *command], env=self.env, timeout=timeout,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            printed, complaint = out.read(), err.read()
        check(done.returncode == 0,
              f"{' '.join(command)} failed with status {done.returncode}:\n{complaint}")
        return printed + complaint if standard_error else printed

    def start(self, program, *arguments):
        started = WineProgram(self, program, arguments)
        self.programs.append(started)
        return started

    def run(self, program, *arguments, timeout=DEADLINE):
        """Runs a Windows program to its end; returns its status and what it printed."""
        started = self.start(program, *arguments)
        status = started.wait(timeout)
        return status, started.printed()

    def observer(self, program):
        started = KeyObserver(self, program)
        self.programs.append(started)
        return started

    def lights(self):
        return self.xvfb.lights()

    def press_locks(self, wanted):
        """Sets Num, Caps and Scroll Lock in the X server by pressing their keys (real key events
        through XTEST) with the pointer over no window."""
        self.xvfb.run("xdotool", "mousemove", "1", "1")
        now = self.lights()
        keys = [key for key, have, want in zip(("Num_Lock", "Caps_Lock", "Scroll_Lock"), now,
                                               wanted) if have != want]
        if keys:
            self.xvfb.run("xdotool", "key", *keys)
        wait_for(lambda: self.lights() == tuple(wanted), 10, f"the X server's locks {wanted}")

    def window(self, title_pattern, timeout=DEADLINE):
        return self.xvfb.wait_for_window(title_pattern, timeout)

    def windows(self, title_pattern):
        return self.xvfb.visible_windows(title_pattern)

    def click(self, window, x, y):
        """A left click at (x, y) of a window's client area, a real pointer event (XTEST)."""
        self.xvfb.click(window, x, y)

    def key_over(self, window, x, y, key):
        """A real press and release of `key` (XTEST) with the pointer over a point of a window,
        which then gets the key event unless another window holds the focus."""
        self.xvfb.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        self.xvfb.run("xdotool", "key", key)

    def key(self, key):
        """A real press and release of `key` (XTEST), for whichever window has the focus."""
        self.xvfb.run("xdotool", "key", key)

    def close(self, window):
        """A close as a window manager's close button asks for it."""
        close_window(self.xvfb.display, window)


class WineProgram(Program):
    """One Windows program started with wine, its output kept in a file. Asked to end, it is
    killed: what a Wine program does on SIGTERM depends on the wineserver."""

    def __init__(self, session, program, arguments):
        super().__init__([session.wine, program, *arguments], session.env, ask=signal.SIGKILL,
                         stdin=subprocess.DEVNULL)


class KeyObserver:
    """glowdance-key-observer in a Windows process of its own: every key event that enters the
    input stream, as a low-level keyboard hook sees it. It ends when its input is closed, once
    it has printed everything."""

    def __init__(self, session, program):
        self._lines = ProgramLines([session.wine, program], session.env, stdin=subprocess.PIPE,
                                   close_input=True)
        self.process = self._lines.process
        wait_for(lambda: self._ready() or self.process.poll() is not None, DEADLINE,
                 "the key observer's hook")
        if not self._ready():
            raise AssertionError(f"the key observer did not start: {self._lines.stderr()}")

    def _ready(self):
        return any(record.get("ready") for record in self._lines.objects())

    def _events(self):
        return [record for record in self._lines.objects() if not record.get("ready")]

    def count(self):
        return len(self._events())

    def since(self, first):
        """The events from number `first` on."""
        return self._events()[first:]

    def wait_for_count(self, count, timeout=DEADLINE):
        wait_for(lambda: self.count() >= count, timeout,
                 f"{count} key events at the hook (has {self.count()})")

    def wait_for_release(self, first, virtual_keys, timeout=DEADLINE):
        """Waits for the release of one of `virtual_keys` from event number `first` on, and
        returns the events up to and with it."""
        def released():
            events = self.since(first)
            for i, event in enumerate(events):
                if event["up"] and event["vk"] in virtual_keys:
                    return events[:i + 1]
            return None
        return wait_for(released, timeout, f"the release of key {virtual_keys} at the hook")

    def stop(self):
        self._lines.stop()
