# SPDX-License-Identifier: MIT
"""The programs on a private display: Glowdance itself and glowdance-lights, its light watcher."""

import tempfile

from .processes import Program, ProgramLines
from .waiting import wait_for


class Watcher:
    """glowdance-lights on a display, its JSON record read as it comes. With `copy_to`, an open
    text file, every line is also written there as the watcher printed it."""

    def __init__(self, program, display, env, copy_to=None):
        self._lines = ProgramLines([program, "--display", display, "--json"], env,
                                   copy_to=copy_to)
        self.process = self._lines.process
        wait_for(lambda: self.count() >= 1, 30, "the watcher's first line")

    def count(self):
        return self._lines.count()

    def record(self):
        """[(ms, (num, caps, scroll)), ...], the state at the start first."""
        return [(l["ms"], (l["num"], l["caps"], l["scroll"])) for l in self._lines.objects()]

    def wait_for_lines(self, count, timeout):
        wait_for(lambda: self.count() >= count, timeout,
                 f"{count} lines of the watcher's record (has {self.count()})")

    def stop(self):
        self._lines.stop()


class Glowdance(Program):
    """The program, its output kept in a file. `command` is the program's path, or a list such
    as [wine, path]. On X (`platform` "xcb") it gets a runtime folder of its own; in a session
    that has one, `platform=None` lets it choose its platform itself."""

    # The window's caption, and that of the about box and the error report: the application's
    # title. The *_TITLE patterns find them with the X tools.
    CAPTION = "Keyboard"
    MESSAGE_BOX_CAPTION = "Glowdance"
    WINDOW_TITLE = f"^{CAPTION}$"
    MESSAGE_BOX_TITLE = f"^{MESSAGE_BOX_CAPTION}$"
    # Points of the client area at 96 dpi: the centre of cmdKeyLights (left 120, top 720,
    # 3495 x 375 twips, 15 twips a pixel) and a point of the banner; and the window's fixed
    # size, 4380 x 1170 twips.
    BUTTON = ((120 + 3495 // 2) // 15, (720 + 375 // 2) // 15)
    BANNER = (40, 20)
    SIZE = (292, 78)

    def __init__(self, command, env, platform="xcb", **options):
        self._runtime_dir = None
        if platform:
            self._runtime_dir = tempfile.TemporaryDirectory()
            env = dict(env, QT_QPA_PLATFORM=platform, XDG_RUNTIME_DIR=self._runtime_dir.name)
        command = [command] if isinstance(command, str) else list(command)
        super().__init__(command, env, **options)

    def check_running(self):
        if not self.running():
            last = "".join(self.printed().splitlines(keepends=True)[-60:])
            raise AssertionError(f"glowdance ended with status {self.process.returncode}; the "
                                 f"end of what it printed:\n{last}")

    def stop(self):
        super().stop()
        if self._runtime_dir:
            self._runtime_dir.cleanup()
