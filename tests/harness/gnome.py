# SPDX-License-Identifier: MIT
"""GNOME's compositor as a person meets it, nested in a private Xvfb so that it can be seen and
clicked: mutter draws the whole Wayland session into one window of the Xvfb, xdotool's clicks
and keys reach it as real input, and the portal's presses move the Xvfb's own lock lights, which
the X light watcher reports. The real desktop portal and GNOME's own portal backend run on the
session's bus, so a show meets GNOME's real question, read off the screen: "Remote desktop", a
switch "Allow remote interaction", then "Share" on GNOME 43; on 48 "Remote Desktop", a ticked
"Remember This Selection" and the switch "Allow Remote Interaction". mutter draws no frames, so
the program draws its window's title bar itself, which is measured on the screen.

    with GnomeSession(watcher) as session:
        app = session.glowdance(program)
        session.click_window(Glowdance.BUTTON)
        dialog = session.wait_for_question()
        session.share(dialog)

Everything waits for conditions with a deadline. Needs Debian's /usr/bin/python3.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageGrab

from .programs import Watcher
from .waiting import check, wait_for
from .wayland import _Session
from .xvfb import Xvfb

# The nested session's output, which mutter draws at the Xvfb's top left.
OUTPUT = (1200, 760)
# The program's client area, below the title bar that it draws itself under mutter.
PROGRAM_SIZE = (292, 78)
# The title bar's height, and how far in from its right the close button's centre is.
TITLE_BAR_HEIGHT = 30
CLOSE_BUTTON_IN = 16


def pixels_of(shot, x, y, width, height):
    """The pixels of a screenshot in a rectangle, row by row: [(red, green, blue), ...]."""
    x, y = int(x), int(y)
    return list(shot.crop((x, y, x + width, y + height)).getdata())


def dark(pixel):
    """Whether a pixel is mutter's dark blue background, not a window or its frame, nor the
    black of their text and icons."""
    red, _, blue = pixel
    return sum(pixel) < 300 and blue - red > 40

PORTAL = "org.freedesktop.portal.Desktop"
GNOME_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"
PERMISSION_STORE = "org.freedesktop.impl.portal.PermissionStore"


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
        self.picture_on_failure = None  # a path for the screen as it was when a check failed

    def __exit__(self, kind, *rest):
        if kind is not None and self.picture_on_failure and self.xvfb is not None:
            try:
                self.screenshot(self.picture_on_failure)
            except (OSError, subprocess.SubprocessError) as why:
                print(f"no picture of the screen: {why}", file=sys.stderr)
        super().__exit__(kind, *rest)

    def start(self):
        self.xvfb = Xvfb(screen="%dx%dx24" % OUTPUT)
        self.on_stop(self.xvfb.stop)
        self.env["DISPLAY"] = self.xvfb.display
        self.env["GSETTINGS_BACKEND"] = "keyfile"  # mutter's own settings, none of the user's
        # The permission store keeps what the portal remembers of its grants, as in a GNOME
        # session.
        self.start_bus({PORTAL: "/usr/libexec/xdg-desktop-portal",
                        GNOME_BACKEND: "/usr/libexec/xdg-desktop-portal-gnome",
                        PERMISSION_STORE: "/usr/libexec/xdg-permission-store"})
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

    def double_click(self, x, y):
        self.xvfb.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2",
                      "--delay", "80", "1")

    def key(self, name):
        self.xvfb.run("xdotool", "key", name)

    def window_origin(self, title="Keyboard"):
        """The top left corner of the program's client area, found by its title, which the frame
        that Qt draws shows in its title bar."""
        return self.window_frame(title)["client"]

    def window_frame(self, title="Keyboard"):
        """The program's window with the title bar that it draws, measured on one screenshot
        from the window's title outwards to mutter's dark background: {"client": its client
        area's top left, "title": the title's centre, "close": the close button's centre,
        "size": the whole window's width and height}."""
        if self._origin is None:
            self._origin = wait_for(lambda: self._measure_frame(title), 60,
                                    f"a window titled {title!r} in a frame")
        return self._origin

    def _measure_frame(self, title):
        shot = self.grab()
        boxes = [box for _, word, box in self._read_screen(shot) if word == title]
        if not boxes:
            return None
        x, y, width, height = boxes[0]
        middle = (x + width // 2, y + height // 2)
        row = pixels_of(shot, 0, middle[1], OUTPUT[0], 1)
        left = next((i for i in range(middle[0], -1, -1) if dark(row[i])), -1) + 1
        right = next((i for i in range(middle[0], OUTPUT[0]) if dark(row[i])), OUTPUT[0]) - 1
        if right - left + 1 != PROGRAM_SIZE[0]:
            return None  # covered, still moving, or grown
        # Up and down the client area right of the banner's link, which is blue.
        column = pixels_of(shot, left + 200, 0, 1, OUTPUT[1])
        top = next((i for i in range(middle[1], -1, -1) if dark(column[i])), -1) + 1
        bottom = next((i for i in range(middle[1], OUTPUT[1]) if dark(column[i])), OUTPUT[1]) - 1
        client = (left, bottom - PROGRAM_SIZE[1] + 1)
        return {"client": client, "title": middle,
                "close": (client[0] + PROGRAM_SIZE[0] - CLOSE_BUTTON_IN, middle[1]),
                "size": (right - left + 1, bottom - top + 1)}

    def about_box_frame(self, timeout=30):
        """The about box once it is on the screen, measured on one screenshot from the title
        on its bar (the title nearest above its first line) outwards to mutter's background:
        {"title": the title's centre, "title_right": where the title ends, "left" and "right":
        the box's edges, "close": the close button's centre}."""
        def measured():
            shot = self.grab()
            rows = self._read_screen(shot)
            first = [box for _, word, box in rows if word == "Copyright"]
            if not first:
                return None
            titles = [box for _, word, box in rows if word == "Glowdance"
                      and 0 < first[0][1] - box[1] < 3 * TITLE_BAR_HEIGHT]
            if not titles:
                return None
            x, y, width, height = max(titles, key=lambda box: box[1])
            middle = (x + width // 2, y + height // 2)
            row = pixels_of(shot, 0, middle[1], OUTPUT[0], 1)
            left = next((i for i in range(middle[0], -1, -1) if dark(row[i])), -1) + 1
            right = next((i for i in range(middle[0], OUTPUT[0]) if dark(row[i])), OUTPUT[0]) - 1
            return {"title": middle, "title_right": x + width, "left": left, "right": right,
                    "close": (right - CLOSE_BUTTON_IN + 1, middle[1])}
        return wait_for(measured, timeout, "the about box on the screen")

    def about_box_gone(self, timeout=30):
        wait_for(lambda: "Copyright" not in self.words(), timeout, "the about box to go")

    def drag_window(self, x, y):
        """Drags the program's window by its title bar, as a person does, so that its client
        area's top left goes to about (x, y); returns where it is then, as read off the
        screen."""
        frame = self.window_frame()
        left, top = frame["client"]
        grab = (left + 40, frame["title"][1])
        self.xvfb.run("xdotool", "mousemove", str(grab[0]), str(grab[1]), "mousedown", "1")
        # The window follows the pointer only once the program has handed the press on to
        # mutter as a move: until then, a little further at a time. Meanwhile its title is
        # dimmed, so the frame's left edge is found on the title bar's row alone.
        nudged = [0]

        def left_edge():
            row = self.pixels(0, grab[1], OUTPUT[0], 1)
            return next((i for i in range(frame["title"][0], -1, -1) if dark(row[i])), -1) + 1

        before = left_edge()

        def following():
            nudged[0] += 8
            self.xvfb.run("xdotool", "mousemove", str(grab[0] + nudged[0]), str(grab[1]))
            return left_edge() > before
        wait_for(following, 30, "the window to follow the pointer")
        start = grab[0] + nudged[0]
        for step in range(1, 11):
            self.xvfb.run("xdotool", "mousemove", str(start + (x - left - nudged[0]) * step // 10),
                          str(grab[1] + (y - top) * step // 10))
        self.xvfb.run("xdotool", "mouseup", "1")

        # Moved, and come to rest: the same place twice running.
        last = [None]

        def moved():
            frame = self._measure_frame("Keyboard")
            settled = frame if frame and frame == last[0] else None
            last[0] = frame
            return settled if settled and abs(settled["client"][0] - x) < 40 else None
        self._origin = wait_for(moved, 30, f"the window moved to {(x, y)}")
        return self._origin["client"]

    def forget_window(self):
        """The program's window is to be found anew, as after a new run."""
        self._origin = None

    def click_window(self, point):
        x, y = self.window_origin()
        self.click(x + point[0], y + point[1])

    def close_window(self):
        """A click on the close button of the program's title bar, at its right, where the
        window is now."""
        self.forget_window()
        self.click(*self.window_frame()["close"])

    def lock_state(self):
        """(num, caps) as the Xvfb shows them now."""
        _, (num, caps, _) = self.lights.record()[-1]
        return (num, caps)

    # What the screen shows.
    def grab(self):
        """The Xvfb's screen now, as a picture. Taken in this process: the cases read the
        screen over and over, and a program started for each shot costs more than the rest."""
        return ImageGrab.grab(xdisplay=self.xvfb.display).convert("RGB")

    def _read_screen(self, shot=None, shift=0):
        """Tesseract's rows for the screen (or the screenshot `shot`) enlarged three times:
        ((block, paragraph, line), word, (x, y, width, height) on the screen). With `shift`
        the screen is read without its top `shift` rows: tesseract may miss a word in one
        picture and read it in the same moved by a row."""
        shot = shot or self.grab()
        with tempfile.TemporaryDirectory() as folder:
            big = os.path.join(folder, "big.png")
            shot.crop((0, shift, shot.width, shot.height)).resize(
                (shot.width * 3, (shot.height - shift) * 3), Image.Resampling.BICUBIC).save(
                    big, compress_level=1)
            # One thread: the cases run side by side, and tesseract's threads would crowd out
            # the sessions they read.
            table = subprocess.run(["tesseract", big, "-", "tsv"], capture_output=True,
                                   env=dict(os.environ, OMP_THREAD_LIMIT="1"), text=True,
                                   timeout=120).stdout
        rows = []
        for line in table.splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) == 12 and fields[11].strip():
                x, y, width, height = (int(value) // 3 for value in fields[6:10])
                box = (x, y + shift, width, height)
                rows.append((tuple(int(value) for value in fields[2:5]), fields[11].strip(), box))
        return rows

    def words(self, shift=0):
        """{word: [(x, y, width, height), ...]} read off the screen, enlarged three times (and
        without its top `shift` rows)."""
        found = {}
        for _, word, box in self._read_screen(shift=shift):
            found.setdefault(word, []).append(box)
        return found

    def lines(self):
        """The lines of text on the screen as read, top to bottom, each its words joined."""
        lines = {}
        for line, word, box in self._read_screen():
            lines.setdefault(line, []).append((box, word))
        ordered = sorted(lines.values(), key=lambda words: (words[0][0][1], words[0][0][0]))
        return [" ".join(word for _, word in words) for words in ordered]

    def screenshot(self, path):
        self.grab().save(path)

    def wait_for_question(self, timeout=60, process=None):
        """The portal's question once it is on the screen: {"title": (x, y), "cancel": (x, y),
        "switch": (x, y), "share": (x, y), "text": all words read, "lines": the screen's lines
        of text as read, top to bottom}."""
        def shown():
            if process is not None:
                process.check_running()
            # A button's caption that tesseract misses where the dialog stands it may read a
            # row further down.
            for shift in (0, 1):
                words = self.words(shift)
                if all(key in words for key in ("Cancel", "Allow")):
                    return words
            return None
        words = wait_for(shown, timeout, "the portal's question on the screen")
        cancel = words["Cancel"][0]
        allow = words["Allow"][0]
        # "Remote desktop" on GNOME 43, "Remote Desktop" on 48.
        title = [box for word, boxes in words.items() for box in boxes
                 if word.lower() in ("remote", "desktop") and abs(box[1] - cancel[1]) < 10]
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
                "text": " ".join(word for word in words), "lines": self.lines()}

    def pixels(self, x, y, width, height):
        """The screen's pixels in a rectangle, row by row: [(red, green, blue), ...]."""
        return pixels_of(self.grab(), x, y, width, height)

    def pixel(self, x, y):
        """(red, green, blue) of the screen at (x, y)."""
        return self.pixels(x, y, 1, 1)[0]

    def share(self, question):
        """Allows remote interaction and shares, as a person who says yes: Share, dimmed until
        the switch is on, is clicked once it stands out in the theme's full blue. GNOME 48
        ticks "Remember This Selection" itself; it stays so."""
        self.click(*question["switch"])
        # Above the word, which is white on the blue: the button's own colour.
        x, y = question["share"]
        wait_for(lambda: self.pixel(x, y - 12)[0] < 100, 30,
                 f"Share to be enabled (its colour is {self.pixel(x, y - 12)})")
        self.click(x, y)

    def cancel(self, question):
        self.click(*question["cancel"])

    def question_gone(self, timeout=30):
        wait_for(lambda: "Cancel" not in self.words(), timeout, "the question to go")

    def install_entry(self, entry):
        """The program's desktop entry where an installation puts it for the session's user,
        so that the desktop can name the program by its id."""
        folder = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(entry, folder)

    def remote_desktop_version(self):
        """The version of the portal's RemoteDesktop interface (2 remembers grants)."""
        from gi.repository import GLib
        (version,) = self.call(PORTAL, "/org/freedesktop/portal/desktop",
                               "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.freedesktop.portal.RemoteDesktop",
                                                     "version")), "(v)")
        return version

    def portal_log(self):
        """What the portals (which the bus started) wrote."""
        with open(self.path("bus.log"), encoding="utf-8", errors="replace") as log:
            return log.read()
