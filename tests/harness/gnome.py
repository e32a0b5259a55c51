# SPDX-License-Identifier: MIT
"""GNOME's compositor as a person meets it, nested in a private Xvfb so that it can be seen and
clicked: mutter draws the whole Wayland session into one window of the Xvfb, xdotool's clicks
and keys reach it as real input, and the portal's presses move the Xvfb's own lock lights, which
the X light watcher reports. The real desktop portal and GNOME's own portal backend run on the
session's bus, so a show meets GNOME's real question ("Remote desktop", a switch "Allow remote
interaction", then "Share"), read off the screen.

    with GnomeSession(watcher) as session:
        app = session.glowdance(program)
        session.click_window(Glowdance.BUTTON)
        dialog = session.wait_for_question()
        session.share(dialog)

Everything waits for conditions with a deadline. Needs Debian's /usr/bin/python3.
"""

import os
import subprocess
import tempfile

from .programs import Watcher
from .waiting import check, wait_for
from .wayland import _Session
from .xvfb import Xvfb

# The nested session's output, which mutter draws at the Xvfb's top left.
OUTPUT = (1200, 760)
# Where Qt draws the window's frame itself, as under mutter: its borders and title bar.
QT_FRAME = (3, 30, 3, 3)  # left, top, right, bottom
PROGRAM_SIZE = (292, 78)

PORTAL = "org.freedesktop.portal.Desktop"
GNOME_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"


class GnomeSession(_Session):
    """mutter nested in a private Xvfb, with the real portal and GNOME's backend on the session
    bus; `watcher` is glowdance-lights, which reports the Xvfb's lock lights, set to `locks`
    (Num, Caps) before anything starts."""

    socket_name = "wayland-gnome"

    def __init__(self, watcher, locks=(False, False)):
        super().__init__("GNOME")
        self.watcher_program = watcher
        self.locks = locks
        self.xvfb = None
        self.lights = None
        self._origin = None

    def start(self):
        self.xvfb = Xvfb(screen="%dx%dx24" % OUTPUT)
        self.on_stop(self.xvfb.stop)
        self.env["DISPLAY"] = self.xvfb.display
        self.env["GSETTINGS_BACKEND"] = "keyfile"  # mutter's own settings, none of the user's
        self.start_bus({PORTAL: "/usr/libexec/xdg-desktop-portal",
                        GNOME_BACKEND: "/usr/libexec/xdg-desktop-portal-gnome"})
        mutter = self.spawn(["mutter", "--nested", "--wayland", "--no-x11",
                             "--wayland-display", self.socket_name],
                            env=dict(self.env, MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % OUTPUT),
                            stdout=self.log("mutter"), stderr=subprocess.STDOUT)
        self.wait_for_socket(os.path.join(self.runtime, self.socket_name), mutter, "mutter")
        self.wait_for_name("org.gnome.Mutter.RemoteDesktop", process=mutter)
        # Both start with every lock off. Keys pressed into mutter's window then change the
        # Xvfb's locks and mutter's alike, as a person's keyboard would.
        self.xvfb.run("xdotool", "mousemove", str(OUTPUT[0] - 1), str(OUTPUT[1] - 1))
        for key, wanted in zip(("Num_Lock", "Caps_Lock"), self.locks):
            if wanted:
                self.key(key)
        self.lights = Watcher(self.watcher_program, self.xvfb.display, self.xvfb.env)
        self.on_stop(self.lights.stop)
        wait_for(lambda: self.lock_state() == tuple(self.locks), 30, f"the locks {self.locks}")
        # The portals start now, with the session's display known, rather than at the first
        # show.
        self.start_service(PORTAL)
        self.wait_for_name(GNOME_BACKEND)

    def program_env(self):
        env = dict(self.env)
        env.pop("DISPLAY")  # the program runs on the session's Wayland, as under GNOME
        return env

    # What a person does.
    def click(self, x, y):
        self.xvfb.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def key(self, name):
        self.xvfb.run("xdotool", "key", name)

    def window_origin(self, title="Keyboard"):
        """The top left corner of the program's client area, found by its title, which the frame
        that Qt draws shows in the middle of its title bar."""
        if self._origin is None:
            def titled():
                boxes = self.words().get(title)
                return boxes[0] if boxes else None
            x, y, width, height = wait_for(titled, 60, f"a window titled {title!r}")
            frame_width = PROGRAM_SIZE[0] + QT_FRAME[0] + QT_FRAME[2]
            left = x + width / 2 - frame_width / 2
            top = y + height / 2 - QT_FRAME[1] / 2
            self._origin = (round(left + QT_FRAME[0]), round(top + QT_FRAME[1]))
        return self._origin

    def click_window(self, point):
        x, y = self.window_origin()
        self.click(x + point[0], y + point[1])

    def close_window(self):
        """A click on the close button of the frame that Qt draws, at the title bar's right."""
        x, y = self.window_origin()
        self.click(x + PROGRAM_SIZE[0] - 14, y - QT_FRAME[1] // 2)

    def lock_state(self):
        """(num, caps) as the Xvfb shows them now."""
        _, (num, caps, _) = self.lights.record()[-1]
        return (num, caps)

    # What the screen shows.
    def words(self):
        """{word: [(x, y, width, height), ...]} read off the screen, enlarged three times."""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.png")
            big = os.path.join(folder, "big.png")
            self.xvfb.run("import", "-window", "root", shot)
            subprocess.run(["convert", shot, "-resize", "300%", big], check=True, timeout=60)
            table = subprocess.run(["tesseract", big, "-", "tsv"], capture_output=True,
                                   text=True, timeout=120).stdout
        found = {}
        for line in table.splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) == 12 and fields[11].strip():
                box = tuple(int(value) // 3 for value in fields[6:10])
                found.setdefault(fields[11].strip(), []).append(box)
        return found

    def screenshot(self, path):
        self.xvfb.run("import", "-window", "root", path)

    def wait_for_question(self, timeout=60, process=None):
        """The portal's question once it is on the screen: {"title": (x, y), "cancel": (x, y),
        "switch": (x, y), "share": (x, y), "text": all words read}."""
        def shown():
            if process is not None:
                process.check_running()
            words = self.words()
            if not all(key in words for key in ("Cancel", "Allow")):
                return None
            return words
        words = wait_for(shown, timeout, "the portal's question on the screen")
        cancel = words["Cancel"][0]
        allow = words["Allow"][0]
        title = [box for word, boxes in words.items() for box in boxes
                 if word in ("Remote", "desktop") and abs(box[1] - cancel[1]) < 10]
        check(title, f"no title beside Cancel in {sorted(words)}")
        left = min(box[0] for box in title)
        right = max(box[0] + box[2] for box in title)
        middle = (left + right) / 2
        cancel_centre = (cancel[0] + cancel[2] / 2, cancel[1] + cancel[3] / 2)
        # The title bar is symmetric: Share stands where Cancel does, the other side of the
        # title; the switch at the end of its row, under Share.
        share = (2 * middle - cancel_centre[0], cancel_centre[1])
        return {"title": (middle, cancel_centre[1]), "cancel": cancel_centre,
                "switch": (share[0] - 22, allow[1] + allow[3] / 2), "share": share,
                "text": " ".join(word for word in words)}

    def pixel(self, x, y):
        """(red, green, blue) of the screen at (x, y)."""
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "screen.png")
            self.xvfb.run("import", "-window", "root", shot)
            text = subprocess.run(["convert", shot, "-crop", f"1x1+{int(x)}+{int(y)}", "txt:-"],
                                  capture_output=True, text=True, check=True, timeout=60).stdout
        red, green, blue = (int(v) for v in text.splitlines()[-1].split("(")[1].split(")")[0]
                            .split(",")[:3])
        return (red, green, blue)

    def share(self, question):
        """Allows remote interaction and shares, as a person who says yes: Share, dimmed until
        the switch is on, is clicked once it stands out in the theme's full blue."""
        self.click(*question["switch"])
        wait_for(lambda: self.pixel(*question["share"])[0] < 100, 30, "Share to be enabled")
        self.click(*question["share"])

    def cancel(self, question):
        self.click(*question["cancel"])

    def question_gone(self, timeout=30):
        wait_for(lambda: "Cancel" not in self.words(), timeout, "the question to go")

    def portal_log(self):
        """What the portals (which the bus started) wrote."""
        with open(self.path("bus.log"), encoding="utf-8", errors="replace") as log:
            return log.read()


def bus_pid(session, name):
    """The process that holds `name` on the session's bus."""
    from gi.repository import GLib
    (pid,) = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
    return pid

