# SPDX-License-Identifier: MIT
"""An X server and what a person or a test does on it with the X tools, and a private Xvfb."""

import os
import re
import select
import subprocess
import time

from .processes import end_process
from .waiting import DEADLINE, wait_for

LIGHT_NAMES = ("Num Lock", "Caps Lock", "Scroll Lock")


def start_xvfb(*options, screen="640x480x24", start=subprocess.Popen):
    """Starts Xvfb with `options` on a display number of its own choosing, so that servers can
    run side by side, and returns the process and its display (":N") once it listens. `start`
    makes the process, as subprocess.Popen does (a session's own, to end it with the session)."""
    read_end, write_end = os.pipe()
    process = start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                     "-screen", "0", screen, *options],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + DEADLINE
    try:
        while not number.endswith(b"\n"):
            left = max(deadline - time.monotonic(), 0)
            ready, _, _ = select.select([read_end], [], [], left)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                end_process(process)
                raise RuntimeError("Xvfb did not start")
            number += chunk
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


class XServer:
    """The X server of `display`, and what a person or a test does on it with the X tools."""

    def __init__(self, display):
        self.display = display
        # Programs started with this environment reach this server and no other display.
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, *command):
        """Runs an X tool on this display and returns what it printed."""
        return subprocess.run(command, env=self.env, check=True, capture_output=True,
                              text=True, timeout=60).stdout

    def lights(self):
        """Num, Caps and Scroll Lock as the server reports them to xset."""
        report = self.run("xset", "q")
        return tuple(re.search(name + r":\s+(on|off)", report).group(1) == "on"
                     for name in LIGHT_NAMES)

    def set_lights(self, wanted):
        """Puts the lights in `wanted` as a user would: Num and Caps Lock by their keys, Scroll
        Lock, which the default keymap leaves dark, by setting its indicator."""
        now = self.lights()
        for i, key in enumerate(("Num_Lock", "Caps_Lock")):
            if now[i] != wanted[i]:
                self.run("xdotool", "key", key)
        if now[2] != wanted[2]:
            self.run("xset", "led" if wanted[2] else "-led", "named", "Scroll Lock")
        wait_for(lambda: self.lights() == tuple(wanted), 10, f"the lights {wanted}")

    def visible_windows(self, title_pattern):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern],
                               env=self.env, capture_output=True, text=True, timeout=60)
        return [int(line) for line in found.stdout.split()]

    def wait_for_window(self, title_pattern, timeout=30):
        return wait_for(lambda: self.visible_windows(title_pattern), timeout,
                        f"a window titled {title_pattern!r}")[0]

    def geometry(self, window):
        shell = self.run("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in shell.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y, synthetic=False):
        """A left click at (x, y) inside `window`. A real pointer event goes through XTEST; a
        synthetic one is sent to the window, for servers without XTEST."""
        if synthetic:
            self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
            self.run("xdotool", "click", "--window", str(window), "1")
        else:
            self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y),
                     "click", "1")

    def screenshot(self, window, path):
        self.run("import", "-window", str(window), path)


class Xvfb(XServer):
    """A private Xvfb. It keeps its state when its last client leaves (-noreset), as a desktop's
    server does. `extra` are further server options, such as "-extension", "XTEST" for a server
    without XTEST."""

    def __init__(self, *extra, screen="640x480x24"):
        self.process, display = start_xvfb("-noreset", *extra, screen=screen)
        super().__init__(display)

    def stop(self):
        end_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
