# SPDX-License-Identifier: MIT
"""The programs on a private display: Glowdance itself and glowdance-lights, its light watcher."""

import json
import signal
import subprocess
import tempfile
import threading

from .waiting import wait_for


class Watcher:
    """glowdance-lights on a display, its JSON record read as it comes. With `copy_to`, an open
    text file, every line is also written there as the watcher printed it."""

    def __init__(self, program, display, env, copy_to=None):
        self.process = subprocess.Popen([program, "--display", display, "--json"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self._copy_to = copy_to
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_for(lambda: self.count() >= 1, 30, "the watcher's first line")

    def _read(self):
        for line in self.process.stdout:
            if self._copy_to:
                self._copy_to.write(line)
                self._copy_to.flush()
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
    """The program on a display, with its output kept in a file. `command` is the program's path,
    or a list such as [wine, path]."""

    WINDOW_TITLE = r"^Keyboard$"
    # The about box and the error report, both titled with the application's title.
    MESSAGE_BOX_TITLE = r"^Glowdance$"
    # The centre of cmdKeyLights (left 120, top 720, 3495 x 375 twips, 15 twips a pixel).
    BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
    BANNER = (40, 20)

    def __init__(self, command, env):
        self.runtime_dir = tempfile.TemporaryDirectory()
        self.output = tempfile.TemporaryFile(mode="w+")
        env = dict(env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.runtime_dir.name)
        command = [command] if isinstance(command, str) else list(command)
        self.process = subprocess.Popen(command, env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def printed(self):
        self.output.seek(0)
        return self.output.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.runtime_dir.cleanup()
