# SPDX-License-Identifier: MIT
"""Real Wayland compositors started headless, each in a session of its own (a session D-Bus, a
runtime folder and a home), with what observes and drives them:

    KWinSession    kwin_wayland --virtual with the real desktop portal and KDE's backend. KWin's
                   keystate protocol tells the lock state to a watcher that needs no focus; its
                   fake-input protocol presses keys and clicks.
    MutterSession  mutter --headless with the real portal frontend and mutter_portal.py, a test
                   backend that grants at once, forwards to mutter and logs what it forwards.
                   Keys and clicks come from a remote-desktop session of the test's own; a
                   window of the test's reports the lock state while it has the focus.
    SwaySession    sway on a private Xvfb, whose X11 backend gives it a real seat (xdotool
                   presses keys and clicks there); the portal frontend offers no RemoteDesktop.
                   Xwayland runs beside it.

Each is used in a `with` block; everything it started is ended when the block ends. Everything
here waits for conditions with a deadline; nothing sleeps for a fixed time. Needs Debian's
/usr/bin/python3 (GLib's D-Bus through gi).

Run as a module, it starts one session and runs a command in it:
    /usr/bin/python3 -m harness.wayland --tools DIR kwin|mutter|sway -- COMMAND...
"""

import argparse
import json
import re
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

from . import programs
from .processes import ProgramLines, end_process, end_process_group
from .waiting import Timeout, check, run_cases, wait_for  # noqa: F401
from .xvfb import start_xvfb

HERE = os.path.dirname(os.path.abspath(__file__))
LSAN_SUPPRESSIONS = os.path.join(HERE, "wayland-lsan.supp")
SCREEN = (1024, 768)

# evdev key codes
KEY_LEFTSHIFT, KEY_ENTER, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_SCROLLLOCK = 42, 28, 58, 69, 70
KEY_LEFTALT, KEY_F4 = 56, 62
BTN_LEFT = 0x110
LOCK_KEYS = (KEY_NUMLOCK, KEY_CAPSLOCK)  # the locks a Wayland session shows: Num, Caps
# A protocol error in libwayland's protocol log (WAYLAND_DEBUG), as sent or received.
PROTOCOL_ERROR = re.compile(r"wl_display@\d+\.error\(")

# Variables of the machine's own session that must not leak into a private one.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS",
           "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_DATA_HOME",
           "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "QT_QPA_PLATFORM",
           "XAUTHORITY", "SWAYSOCK", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP")


class Glowdance(programs.Glowdance):
    """The program in a session, which chooses its platform itself; its window's captions as a
    compositor tells them."""

    WINDOW_TITLE = programs.Glowdance.CAPTION
    MESSAGE_BOX_TITLE = programs.Glowdance.MESSAGE_BOX_CAPTION

    def __init__(self, program, env):
        super().__init__(program, dict(env, LSAN_OPTIONS="suppressions=" + LSAN_SUPPRESSIONS +
                                       ":fast_unwind_on_malloc=0"), platform=None)


class _Session:
    """What every session has: a private folder with the runtime folder, home and XDG folders,
    the environment of the programs in it, and the processes it started."""

    socket_name = "wayland-test"

    def __init__(self, desktop):
        self._folder = tempfile.TemporaryDirectory(prefix="glowdance-wayland-")
        self.folder = self._folder.name
        self.runtime = self.path("runtime")
        os.makedirs(self.runtime, mode=0o700)
        home = self.path("home")
        self.env = {key: value for key, value in os.environ.items() if key not in FOREIGN}
        self.env.update(
            HOME=home, XDG_RUNTIME_DIR=self.runtime, XDG_SESSION_TYPE="wayland",
            XDG_CURRENT_DESKTOP=desktop, WAYLAND_DISPLAY=self.socket_name,
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_STATE_HOME=os.path.join(home, ".local", "state"),
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.runtime, "bus"))
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(self.env[key])
        self._stops = []  # called in reverse order at the end
        self.bus = None
        self.apps = []
        self._logs = []
        self._processes = []

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def write(self, relative, text):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.print_logs()
            self.stop()
            raise
        return self

    def __exit__(self, kind, *_):
        if kind is not None:
            self.print_logs()
        self.stop()

    def log(self, name):
        """A file in the session's folder for what a program of it prints; shown when the
        session ends in a failure."""
        log = open(self.path(name + ".log"), "w", encoding="utf-8")
        self._logs.append(log)
        self.on_stop(log.close)
        return log

    def print_logs(self, lines=40):
        for log in self._logs:
            log.flush()
            with open(log.name, encoding="utf-8", errors="replace") as file:
                tail = file.readlines()[-lines:]
            if tail:
                print(f"--- the end of {os.path.basename(log.name)}:", file=sys.stderr)
                sys.stderr.write("".join(tail))
            with open(log.name, encoding="utf-8", errors="replace") as file:
                errors = [line for line in file if PROTOCOL_ERROR.search(line)]
            if errors:
                print(f"--- protocol errors in {os.path.basename(log.name)}:", file=sys.stderr)
                sys.stderr.write("".join(errors[-10:]))
        # A compositor or service that died says nothing in its log when a signal ended it.
        for process in self._processes:
            if process.poll() is not None:
                print(f"--- {os.path.basename(str(process.args[0]))} had ended with status "
                      f"{process.returncode}", file=sys.stderr)

    def stop(self):
        for app in self.apps:
            app.stop()
        while self._stops:
            self._stops.pop()()
        self._folder.cleanup()

    def on_stop(self, action):
        self._stops.append(action)

    def spawn(self, command, env=None, **options):
        """Starts a process of the session's that is ended when the session ends."""
        process = subprocess.Popen(command, env=env or self.env, **options)
        self._processes.append(process)
        self.on_stop(lambda: end_process(process))
        return process

    def start_bus(self, services):
        """The session D-Bus, with a configuration of its own that can start only `services`
        ({bus name: command}). The services it starts share its process group, which is ended
        with it; they inherit its environment, that of the session."""
        service_dir = self.path("dbus-services")
        os.makedirs(service_dir)
        for name, command in services.items():
            self.write(f"dbus-services/{name}.service",
                       f"[D-BUS Service]\nName={name}\nExec={command}\n")
        config = self.write("dbus-session.conf", f"""<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{self.env["DBUS_SESSION_BUS_ADDRESS"]}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{service_dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        read_end, write_end = os.pipe()
        daemon = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--config-file", config, f"--print-address={write_end}"],
            env=self.env, pass_fds=(write_end,), start_new_session=True,
            stdout=self.log("bus"), stderr=subprocess.STDOUT)
        os.close(write_end)
        self.on_stop(lambda: end_process_group(daemon))
        ready, _, _ = select.select([read_end], [], [], 30)
        address = os.read(read_end, 4096) if ready else b""
        os.close(read_end)
        check(address, "the session bus did not start")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.on_stop(lambda: self.bus.close_sync(None))

    def watch_portal_calls(self):
        """Records every call of the portal's RemoteDesktop interface on the session bus from
        now on (dbus-monitor), for portal_calls(); returns once the monitor listens."""
        log = self.log("portal-calls")
        rule = "type='method_call',interface='org.freedesktop.portal.RemoteDesktop'"
        process = self.spawn(["dbus-monitor", "--address", self.env["DBUS_SESSION_BUS_ADDRESS"],
                              rule], stdout=log, stderr=subprocess.STDOUT)
        self._portal_calls = log.name

        # A monitor first hears of its own name, which it then loses as it becomes one.
        def listening():
            check(process.poll() is None, "dbus-monitor ended")
            with open(log.name, encoding="utf-8", errors="replace") as file:
                return "NameLost" in file.read()
        wait_for(listening, 30, "dbus-monitor to listen")

    def portal_calls(self):
        """The RemoteDesktop methods called since watch_portal_calls, in order."""
        with open(self._portal_calls, encoding="utf-8", errors="replace") as file:
            return PORTAL_CALL.findall(file.read())

    def portal_version(self):
        (version,) = self.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.freedesktop.portal.RemoteDesktop",
                                                     "version")), "(v)")
        return version

    def call(self, name, path, interface, method, args=None, reply=None, timeout=30):
        result = self.bus.call_sync(name, path, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        return result.unpack() if result else None

    def has_name(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                         "(b)")[0]

    def has_object(self, name, path):
        """Whether `name` serves an object at `path`, as its parent's introspection lists."""
        parent, _, leaf = path.rpartition("/")
        (xml,) = self.call(name, parent or "/", "org.freedesktop.DBus.Introspectable",
                           "Introspect", reply="(s)")
        return any(node.path == leaf for node in Gio.DBusNodeInfo.new_for_xml(xml).nodes)

    def wait_for_name(self, name, timeout=60, process=None):
        def owned():
            if process is not None:
                check(process.poll() is None, f"the owner of {name} ended")
            return self.has_name(name)
        wait_for(owned, timeout, f"{name} on the session bus")

    def start_service(self, name):
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "StartServiceByName", GLib.Variant("(su)", (name, 0)), "(u)", timeout=60)

    def wait_for_socket(self, path, process, what):
        def ready():
            check(process.poll() is None, f"{what} ended with status {process.returncode}")
            return os.path.exists(path)
        wait_for(ready, 60, f"{what}'s socket {path}")

    def glowdance(self, program, **env):
        """Starts the program in the session; `env` is added to its environment (a value of
        None removes a variable)."""
        full = dict(self.program_env())
        for key, value in env.items():
            if value is None:
                full.pop(key, None)
            else:
                full[key] = value
        app = Glowdance(program, full)
        self.apps.append(app)
        return app

    def program_env(self):
        return self.env


# A method call as dbus-monitor prints it: "method call time=... path=...; interface=...;
# member=NAME".
PORTAL_CALL = re.compile(r"^method call .*interface=org\.freedesktop\.portal\.RemoteDesktop; "
                         r"member=(\w+)", re.M)


def x11_sockets():
    """The folder of X servers' sockets, which KWin 6 needs for its Xwayland and does not make
    itself: a booted system has it from systemd-tmpfiles, a fresh chroot or container not."""
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    os.chmod("/tmp/.X11-unix", 0o1777)


def end_told_process(pid_file):
    """Ends the process whose pid `pid_file` holds, if it wrote one and still runs."""
    try:
        with open(pid_file, encoding="utf-8") as file:
            pid = int(file.read().strip())
        os.kill(pid, signal.SIGTERM)
    except (FileNotFoundError, ValueError, ProcessLookupError):
        pass


def lock_state(obj):
    """(num, caps) of a record line."""
    return (obj["num"], obj["caps"])


def kbuildsycoca():
    """The builder of KDE's cache of desktop entries: KDE Frameworks 6's (Debian 13) or 5's."""
    return shutil.which("kbuildsycoca6") or "kbuildsycoca5"


# The cache takes in the desktop entries of the menu that XDG_MENU_PREFIX names. Debian's
# KDE Frameworks 5 have one of their own; 6 take Plasma's, which a session without Plasma lacks.
KDE_MENU_PREFIX = "glowdance-test-"
KDE_MENU = """<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
"""


class KWinSession(_Session):
    """KWin with the real portal and KDE's backend. `lights` is the keystate watcher, `input`
    KWin's fake input; both are programs of the tests, which KWin trusts through desktop
    entries that name them. With `xwayland` KWin runs Xwayland too, as a Plasma session does,
    and the programs of the session get its DISPLAY (`xwayland_display`)."""

    def __init__(self, tools, xwayland=False):
        super().__init__("KDE")
        self.tools = tools
        self.xwayland = xwayland
        self.xwayland_display = None
        # KDE's portal backend is a Qt 5 program that must run on the session's Wayland.
        self.env["QT_QPA_PLATFORM"] = "wayland"
        self.lights = self.input = None
        self._scripts = 0
        self._windows = None
        self.active_window = None

    def start(self):
        # The installed binary carries a file capability that this machine refuses to run; a
        # copy, which has none, runs. KWin must keep its name.
        kwin = self.path("bin", "kwin_wayland")
        os.makedirs(os.path.dirname(kwin))
        shutil.copyfile(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", kwin)
        os.chmod(kwin, 0o755)
        for tool in ("kwin-keystate-lights", "kwin-fake-input"):
            self.write(f"home/.local/share/applications/org.example.glowdance.test.{tool}."
                       "desktop",
                       "[Desktop Entry]\nType=Application\nName=" + tool + "\nExec=" +
                       os.path.join(self.tools, tool) + "\n"
                       "X-KDE-Wayland-Interfaces=org_kde_kwin_keystate,org_kde_kwin_fake_input\n")
        # KWin 6 hands presses of modifier and lock keys on to X11 programs that do not have the
        # focus, which toggles Xwayland's own locks ("Legacy X11 App Support"); KWin 5 hands on
        # none. Off, so that Xwayland's lights tell what was pressed into Xwayland itself.
        self.write("home/.config/kwinrc", "[Xwayland]\nXwaylandEavesdrops=None\n")
        # KWin finds the desktop entries in the cache of desktop entries; build it first, from
        # a menu of the session's own that takes every entry in.
        self.write("home/.config/menus/" + KDE_MENU_PREFIX + "applications.menu", KDE_MENU)
        self.env["XDG_MENU_PREFIX"] = KDE_MENU_PREFIX
        subprocess.run([kbuildsycoca(), "--noincremental"], env=self.env, check=True,
                       capture_output=True, timeout=120)
        self.start_bus({
            "org.freedesktop.portal.Desktop": "/usr/libexec/xdg-desktop-portal",
            "org.freedesktop.impl.portal.desktop.kde":
                "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde",
            # Where the portal and KDE's backend keep the grants that a user allowed to last.
            "org.freedesktop.impl.portal.PermissionStore": "/usr/libexec/xdg-permission-store",
        })
        env = dict(self.env)
        env.pop("QT_QPA_PLATFORM")
        command = [kwin, "--virtual", "--socket", self.socket_name,
                   "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
                   "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"]
        display_file = self.path("xwayland-display")
        if self.xwayland:
            x11_sockets()
            # KWin starts the program it is given once Xwayland is ready, with its DISPLAY. It
            # starts it in a session of its own, out of KWin's process group: the program tells
            # its pid, so that it is ended with the session.
            helper = self.path("tell-display.pid")
            tell = self.write("tell-display.sh", "#!/bin/sh\necho $$ > %s\n"
                              "printenv DISPLAY > %s.new && mv %s.new %s\nexec sleep infinity\n"
                              % (helper, display_file, display_file, display_file))
            os.chmod(tell, 0o755)
            command += ["--xwayland", tell]
            self.on_stop(lambda: end_told_process(helper))
        process = self.spawn(command, env=env, stdout=self.log("kwin"),
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.on_stop(lambda: end_process_group(process))
        self.wait_for_socket(os.path.join(self.runtime, self.socket_name), process, "KWin")
        self.wait_for_name("org.kde.KWin", process=process)
        if self.xwayland:
            def display():
                check(process.poll() is None, f"KWin ended with status {process.returncode}")
                if os.path.exists(display_file):
                    with open(display_file, encoding="utf-8") as file:
                        return file.read().strip()
                return None
            self.xwayland_display = wait_for(display, 60, "KWin's Xwayland display")
        self.lights = ProgramLines([os.path.join(self.tools, "kwin-keystate-lights")], self.env)
        self.on_stop(self.lights.stop)
        self.lights.wait_for_line(lambda _: True, 30, "the first line of the keystate watcher")
        self.input = ProgramLines([os.path.join(self.tools, "kwin-fake-input")], self.env,
                               stdin=subprocess.PIPE, parse=str.strip)
        self.on_stop(lambda: end_process(self.input.process))
        # The portal and its backend start now rather than at the program's first show.
        self.start_service("org.freedesktop.portal.Desktop")
        self.wait_for_name("org.freedesktop.impl.portal.desktop.kde")
        self._receive_windows()

    def program_env(self):
        env = dict(self.env)
        env.pop("QT_QPA_PLATFORM")  # the program chooses its platform itself
        if self.xwayland_display:
            env["DISPLAY"] = self.xwayland_display
        return env

    # Input, through KWin's fake input: each command returns once KWin has handled it.
    def command(self, line):
        answers = len(self.input.record())
        self.input.process.stdin.write(line + "\n")
        self.input.process.stdin.flush()
        def answered():
            check(self.input.process.poll() is None, "kwin-fake-input ended")
            record = self.input.record()
            return record[answers][1] if len(record) > answers else None
        answer = wait_for(answered, 30, f"KWin to take {line!r}")
        check(answer == "ok", f"{line!r}: {answer}")

    def press(self, code):
        self.command(f"key {code}")

    def click(self, x, y):
        self.command(f"move {x} {y}")
        self.command("click")

    def lock_state(self):
        """(num, caps) as the keystate watcher last reported them."""
        return lock_state(self.lights.record()[-1][1])

    def set_locks(self, wanted):
        """Puts Num and Caps Lock in `wanted` by pressing their keys."""
        for i, code in enumerate(LOCK_KEYS):
            if self.lock_state()[i] != wanted[i]:
                self.press(code)
        wait_for(lambda: self.lock_state() == tuple(wanted), 30, f"the locks {wanted}")

    # Windows, as a KWin script reports them over D-Bus.
    def _receive_windows(self):
        node = Gio.DBusNodeInfo.new_for_xml(
            "<node><interface name='org.example.GlowdanceTest'><method name='Windows'>"
            "<arg type='s' direction='in'/></method></interface></node>")

        def on_call(_bus, _sender, _path, _interface, _method, params, invocation):
            self._windows = params.unpack()[0]
            invocation.return_value(None)
        self.bus.register_object("/windows", node.interfaces[0], on_call, None, None)

    def windows(self, close=None):
        """{caption: (x, y, width, height) of its surface}, for every window KWin manages. With
        `close`, the windows of that caption are then asked to close, as their close button
        would."""
        self._scripts += 1
        name = f"glowdance-test-{self._scripts}"
        script = self.write(f"{name}.js", """
const lines = [];
// KWin 6 lists windows with windowList, KWin 5 with clientList.
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (const window of windows) {
    const g = window.bufferGeometry;
    lines.push([window.caption, g.x, g.y, g.width, g.height, window.active ? 1 : 0]
               .join("\\t"));
    if (window.caption === %s) {
        window.closeWindow();
    }
}
callDBus("%s", "/windows", "org.example.GlowdanceTest", "Windows", lines.join("\\n"));
""" % (json.dumps(close), self.bus.get_unique_name()))
        self._windows = None
        (number,) = self.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                              "loadScript", GLib.Variant("(ss)", (script, name)), "(i)")
        check(number >= 0, "KWin did not load the script")
        # KWin 6 serves a loaded script at /Scripting/ScriptN, KWin 5 at /N.
        path = f"/Scripting/Script{number}"
        if not self.has_object("org.kde.KWin", path):
            path = f"/{number}"
        self.call("org.kde.KWin", path, "org.kde.kwin.Script", "run")
        context = GLib.MainContext.default()

        def reported():
            while context.iteration(False):
                pass
            return self._windows is not None
        wait_for(reported, 30, "KWin's script to report the windows")
        self.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                  GLib.Variant("(s)", (name,)), "(b)")
        windows = {}
        for line in filter(None, self._windows.split("\n")):
            caption, *geometry, active = line.split("\t")
            windows[caption] = tuple(round(float(value)) for value in geometry)
            if active == "1":
                self.active_window = caption
        return windows

    def wait_for_window(self, caption, timeout=30, active=False):
        """(x, y, width, height) of the window titled `caption` once KWin manages it, and with
        `active` once it has the keyboard focus too: a window that has only just appeared may
        not take a click yet."""
        def found():
            self.active_window = None
            geometry = self.windows().get(caption)
            return geometry if geometry and (not active or self.active_window == caption) \
                else None
        return wait_for(found, timeout, f"a window titled {caption!r}" +
                        (" with the focus" if active else ""))

    def click_in(self, caption, x, y):
        left, top, _, _ = self.wait_for_window(caption)
        self.click(left + x, top + y)


class MutterSession(_Session):
    """mutter with the real portal frontend and the test backend. `forwarded` is the backend's
    log of the key events it passed to mutter; `observer` a window of the test's that reports
    the lock state while it has the focus. With `refuse` the backend refuses every session; with
    `hold` it never answers the question until the caller takes it back; with `eis` it hands out
    connections to mutter's EIS server, which `eis_connections` counts."""

    OBSERVER_SIZE = (600, 400)

    def __init__(self, tools, refuse=False, hold=False, eis=False):
        super().__init__("glowdance-test")
        self.tools = tools
        self.refuse = refuse
        self.hold = hold
        self.eis = eis
        self.observer = None
        self._input = None
        self.forward_log = self.path("forwarded.jsonl")

    def start(self):
        # New windows are centred, so that the test knows where they are.
        self.write("home/.config/glib-2.0/settings/keyfile",
                   "[org/gnome/mutter]\ncenter-new-windows=true\n")
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        self.write("portals/glowdance-test.portal",
                   "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.glowdancetest\n"
                   "Interfaces=org.freedesktop.impl.portal.RemoteDesktop\n"
                   "UseIn=glowdance-test\n")
        self.env["XDG_DESKTOP_PORTAL_DIR"] = self.path("portals")
        self.start_bus({"org.freedesktop.portal.Desktop": "/usr/libexec/xdg-desktop-portal"})
        # With its protocol log, which shows a protocol error that mutter sent before it closed
        # a client's connection: the client itself may see only the closed connection.
        process = self.spawn(["mutter", "--headless", "--wayland", "--no-x11",
                              "--virtual-monitor", "%dx%d" % SCREEN,
                              "--wayland-display", self.socket_name],
                             env=dict(self.env, WAYLAND_DEBUG="server"),
                             stdout=self.log("mutter"), stderr=subprocess.STDOUT)
        self.wait_for_socket(os.path.join(self.runtime, self.socket_name), process, "mutter")
        self.wait_for_name("org.gnome.Mutter.RemoteDesktop", process=process)

        (self._input,) = self.call("org.gnome.Mutter.RemoteDesktop",
                                   "/org/gnome/Mutter/RemoteDesktop",
                                   "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                                   reply="(o)")
        self._session("Start")
        self.observer = ProgramLines([os.path.join(self.tools, "wayland-focus-lights"),
                                   "%dx%d" % self.OBSERVER_SIZE], self.env)
        self.on_stop(self.observer.stop)
        # The seat has no keyboard and no pointer until a device sends its first event.
        self.press(KEY_LEFTSHIFT)
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (0, 0)))
        self.observer.wait_for_line(lambda obj: obj.get("keyboard") and obj.get("pointer"), 30,
                                    "a keyboard and a pointer on mutter's seat")
        self.click_observer()

        open(self.forward_log, "w", encoding="utf-8").close()
        backend = self.spawn(["/usr/bin/python3", os.path.join(HERE, "mutter_portal.py"),
                              "--log", self.forward_log] + (["--refuse"] if self.refuse else []) +
                             (["--hold"] if self.hold else []) +
                             (["--eis"] if self.eis else []))
        self.wait_for_name("org.freedesktop.impl.portal.desktop.glowdancetest", process=backend)
        self.start_service("org.freedesktop.portal.Desktop")

    def _session(self, method, args=None):
        self.call("org.gnome.Mutter.RemoteDesktop", self._input,
                  "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def press(self, code):
        for pressed in (True, False):
            self._session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, pressed)))

    def move(self, x, y):
        """Moves the pointer to (x, y). mutter takes absolute positions only for a screen cast,
        so the pointer goes to the top left corner first and from there by relative motion,
        which a virtual device makes without acceleration. A motion out of the screen stops
        where its line leaves it, so the corner is reached one axis at a time."""
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (-4 * SCREEN[0], 0)))
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (0, -4 * SCREEN[1])))
        self._session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (x, y)))

    def press_button(self):
        for pressed in (True, False):
            self._session("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))

    def click(self, x, y):
        self.move(x, y)
        self.press_button()

    @staticmethod
    def centred(size):
        """The top left corner of a window of `size` that mutter centres."""
        return ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)

    def click_observer(self):
        """Gives the observer the focus with a click at its top left, which no other window
        covers (the program's centred window is smaller); waits until it reports the focus,
        which it may have had already."""
        left, top = self.centred(self.OBSERVER_SIZE)
        self.click(left + 5, top + 5)

        def focused():
            focus = [obj["focus"] for _, obj in self.observer.record() if "focus" in obj]
            return focus and focus[-1]
        wait_for(focused, 30, "the observer to have the focus")

    def focused_record(self):
        """[(ms, (num, caps)), ...] of the observer while it had the focus."""
        return [(ms, lock_state(obj)) for ms, obj in self.observer.record() if obj.get("focus")]

    def lock_state(self):
        record = self.focused_record()
        check(record, "the observer never had the focus")
        return record[-1][1]

    def set_locks(self, wanted):
        """Puts Num and Caps Lock in `wanted` by pressing their keys while the observer has the
        focus, and waits until it sees them."""
        for i, code in enumerate(LOCK_KEYS):
            if self.lock_state()[i] != wanted[i]:
                self.press(code)
        wait_for(lambda: self.lock_state() == tuple(wanted), 30, f"the locks {wanted}")

    def forwarded(self):
        """[(ms on the monotonic clock, keycode, pressed), ...] that the backend passed on."""
        with open(self.forward_log, encoding="utf-8") as log:
            return [(e["ms"], e["keycode"], e["pressed"]) for e in map(json.loads, log)
                    if "keycode" in e]

    def portal_steps(self):
        """What the backend was asked besides keys, in order: "asked" (a question put), "request
        closed", "session closed"."""
        with open(self.forward_log, encoding="utf-8") as log:
            return [e["step"] for e in map(json.loads, log) if "step" in e]

    def close_focused_window(self):
        """Alt+F4, mutter's key for closing the window that has the focus."""
        self._session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEY_LEFTALT, True)))
        self.press(KEY_F4)
        self._session("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEY_LEFTALT, False)))

    def eis_connections(self):
        """How many EIS connections the backend handed out."""
        with open(self.forward_log, encoding="utf-8") as log:
            return sum(1 for e in map(json.loads, log) if e.get("eis"))

    def click_in(self, size, x, y):
        """A click at (x, y) in a centred window of `size`."""
        left, top = self.centred(size)
        self.click(left + x, top + y)


class SwaySession(_Session):
    """sway on a private Xvfb, as an unprivileged user when run as root (sway refuses root),
    with the portal frontend and no portal backend, and Xwayland started at once."""

    def __init__(self, tools):
        super().__init__("sway")
        self.tools = tools
        self.xvfb_display = self.xwayland_display = None
        self.observer = None

    def start(self):
        _, self.xvfb_display = start_xvfb(screen="%dx%dx24" % SCREEN, start=self.spawn)

        # sway's own runtime folder and home belong to the user it runs as.
        sway_runtime = self.path("sway-runtime")
        os.makedirs(sway_runtime, mode=0o700)
        sway_home = self.path("sway")
        os.makedirs(sway_home)
        config = self.write("sway-config", "xwayland force\nfocus_follows_mouse no\n"
                            # Its own size, not a tile: the observer draws no more. In a
                            # corner, where no window of the program's comes.
                            "for_window [title=\"Lights observer\"] floating enable, "
                            "move position 0 0\n")
        sway_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": sway_home,
                    "XDG_RUNTIME_DIR": sway_runtime, "DISPLAY": self.xvfb_display,
                    "WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman"}
        command = ["sway", "--config", config]
        if os.geteuid() == 0:
            uid, gid = nobody()
            for path in (sway_runtime, sway_home):
                os.chown(path, uid, gid)
            os.chmod(self.folder, 0o755)
            os.chmod(config, 0o644)
            command = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups",
                       "--"] + command
        self.start_bus({"org.freedesktop.portal.Desktop": "/usr/libexec/xdg-desktop-portal"})
        process = self.spawn(command, env=sway_env, stdout=self.log("sway"),
                             stderr=subprocess.STDOUT)

        def socket(prefix):
            check(process.poll() is None, f"sway ended with status {process.returncode}")
            return next((os.path.join(sway_runtime, name) for name in os.listdir(sway_runtime)
                         if name.startswith(prefix) and not name.endswith(".lock")), None)
        self.env["WAYLAND_DISPLAY"] = wait_for(lambda: socket("wayland-"), 60, "sway's socket")
        self.env["SWAYSOCK"] = wait_for(lambda: socket("sway-ipc."), 60, "sway's IPC socket")

        # sway tells its Xwayland display to the programs it starts, once Xwayland is ready.
        display_file = os.path.join(sway_home, "display")

        asked = [0.0]

        def xwayland_display():
            if not os.path.exists(display_file):
                if time.monotonic() - asked[0] > 0.5:
                    asked[0] = time.monotonic()
                    self.swaymsg("exec", f'test -n "$DISPLAY" && printenv DISPLAY > '
                                         f"{display_file}.new && mv {display_file}.new "
                                         f"{display_file}")
                return None
            with open(display_file, encoding="utf-8") as file:
                return file.read().strip()
        self.xwayland_display = wait_for(xwayland_display, 60, "sway's Xwayland display")
        if os.geteuid() == 0:
            # Xwayland admits only the user it runs as; the tests' programs run as root.
            granted = os.path.join(sway_home, "granted")
            self.swaymsg("exec", f"xhost +si:localuser:root && touch {granted}")
            wait_for(lambda: os.path.exists(granted), 60, "Xwayland to admit root")
        self.start_service("org.freedesktop.portal.Desktop")

    def swaymsg(self, *command):
        return subprocess.run(["swaymsg", *command], env=self.env, check=True,
                              capture_output=True, text=True, timeout=60).stdout

    def windows(self):
        """{title: (x, y, width, height, shell)} of every window sway manages."""
        found = {}

        def walk(node):
            if node.get("pid") and node.get("name") is not None:
                rect, inner = node["rect"], node["window_rect"]
                found[node["name"]] = (rect["x"] + inner["x"], rect["y"] + inner["y"],
                                       inner["width"], inner["height"], node.get("shell"))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def wait_for_window(self, title, timeout=30):
        return wait_for(lambda: self.windows().get(title), timeout,
                        f"a window titled {title!r}")

    def xvfb(self, *command):
        return subprocess.run(command, env=dict(self.env, DISPLAY=self.xvfb_display),
                              check=True, capture_output=True, text=True, timeout=60).stdout

    def click(self, x, y):
        """A real click: XTEST moves Xvfb's pointer over sway's output and presses there."""
        self.xvfb("xdotool", "mousemove", str(x), str(y), "click", "1")

    def move(self, x, y):
        """Moves the pointer to (x, y) by way of the point beside it, so that the window there
        is told of a motion also when the pointer was there already."""
        self.xvfb("xdotool", "mousemove", str(x - 1), str(y), "mousemove", str(x), str(y))

    def press_button(self):
        self.xvfb("xdotool", "click", "1")

    def click_in(self, title, x, y):
        left, top, *_ = self.wait_for_window(title)
        self.click(left + x, top + y)

    def press(self, keysym):
        self.xvfb("xdotool", "key", keysym)

    def screenshot(self, path, area=None):
        """What sway shows, its output being a window on Xvfb; with `area` (x, y, width,
        height, ...) only that part of it."""
        crop = ["-crop", "%dx%d+%d+%d" % (area[2], area[3], area[0], area[1]), "+repage"] \
            if area else []
        self.xvfb("import", "-window", "root", *crop, path)

    def start_observer(self):
        self.observer = ProgramLines([os.path.join(self.tools, "wayland-focus-lights")], self.env)
        self.on_stop(self.observer.stop)
        self.wait_for_window("Lights observer")

    def observe_locks(self):
        """(num, caps) that the observer reports once a click gives it the focus, which it may
        have had already."""
        self.click_in("Lights observer", 5, 5)

        def focused():
            focus = [obj for _, obj in self.observer.record() if "focus" in obj]
            return focus and focus[-1]["focus"] and focus[-1]
        return lock_state(wait_for(focused, 30, "the observer to have the focus"))


def nobody():
    """The uid and gid of the unprivileged user that sway runs as."""
    import pwd
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


def main():
    parser = argparse.ArgumentParser(description="Runs a command in a private Wayland session.")
    parser.add_argument("--tools", required=True, help="the folder of the Wayland test programs")
    parser.add_argument("compositor", choices=("kwin", "mutter", "sway"))
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    session_class = {"kwin": KWinSession, "mutter": MutterSession,
                     "sway": SwaySession}[args.compositor]
    with session_class(args.tools) as session:
        status = subprocess.run(args.command, env=session.program_env()).returncode
    sys.exit(status)


if __name__ == "__main__":
    main()
