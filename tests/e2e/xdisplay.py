# SPDX-License-Identifier: MIT
"""A private X server and the programs that run on it, for the end-to-end tests and the demo.

Everything here waits for conditions with a deadline; nothing sleeps for a fixed time.
"""

import json
import os
import sys
import re
import select
import signal
import subprocess
import tempfile
import threading
import time

LIGHT_NAMES = ("Num Lock", "Caps Lock", "Scroll Lock")


class Timeout(AssertionError):
    pass


def run_case(main):
    """Runs a test script's main: a failed check prints its message and exits with status 1."""
    try:
        main()
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


def wait_for(condition, timeout, what):
    """Polls `condition` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.01)


class Xvfb:
    """Xvfb on a display number of its own choosing, so that servers can run side by side. It
    keeps its state when its last client leaves (-noreset), as a desktop's server does."""

    def __init__(self, *extra):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "640x480x24", *extra],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.stop()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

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


class Watcher:
    """glowdance-lights on a display, its JSON record read as it comes."""

    def __init__(self, program, display, env):
        self.process = subprocess.Popen([program, "--display", display, "--json"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_for(lambda: self.count() >= 1, 30, "the watcher's first line")

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self.lines.append(json.loads(line))

    def count(self):
        with self._lock:
            return len(self.lines)

    def record(self):
        """[(ms, (num, caps, scroll)), ...], the state at the start first."""
        with self._lock:
            return [(l["ms"], (l["num"], l["caps"], l["scroll"])) for l in self.lines]

    def wait_for_lines(self, count, timeout):
        wait_for(lambda: self.count() >= count, timeout,
                 f"{count} lines of the watcher's record (has {self.count()})")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            self.process.wait(timeout=30)
        self._reader.join(timeout=30)


class Glowdance:
    """The program on a display, with its output kept in a file."""

    WINDOW_TITLE = r"^Keyboard$"
    # The centre of cmdKeyLights (left 120, top 720, 3495 x 375 twips, 15 twips a pixel).
    BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
    BANNER = (40, 20)

    def __init__(self, program, env):
        self.runtime_dir = tempfile.TemporaryDirectory()
        self.output = tempfile.TemporaryFile(mode="w+")
        env = dict(env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.runtime_dir.name,
                   LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(__file__),
                                                               "lsan.supp"))
        self.process = subprocess.Popen([program], env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def printed(self):
        self.output.seek(0)
        return self.output.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.runtime_dir.cleanup()


def expected_toggles(start):
    """The lights after every toggle of one show from `start`, with the number of 200 ms pauses
    before it: the show's table, worked out from its steps."""
    lights = list(start)
    tracked = [False, False, False]
    toggles = []

    def toggle(i, pauses):
        lights[i] = not lights[i]
        toggles.append((pauses, tuple(lights)))

    def set_light(i, wanted, pauses):
        if tracked[i] != wanted:
            toggle(i, pauses)
            tracked[i] = wanted

    for i in range(3):
        if start[i]:
            toggle(i, 0)
    pauses = 0
    steps = [[i % 2 == 1] * 3 for i in range(1, 11)]
    steps += [[(i + 2) % 3 == 0, (i + 1) % 3 == 0, i % 3 == 0] for i in range(1, 21)]
    steps += [[True] * 3, list(start)]
    for wanted in steps:
        pauses += 1
        for i in range(3):
            set_light(i, wanted[i], pauses)
    return toggles
