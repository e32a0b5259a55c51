#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What the real desktop portal remembers of the program, and what it is told of it, on KWin with
the real xdg-desktop-portal and KDE's backend, each case in a session of its own.

    portal_grant_e2e.py --glowdance PATH --tools DIR --watcher PATH --desktop-entry PATH CASE
    portal_grant_e2e.py --list-cases

The cases:
    kwin-grant-kept   two runs of the program, one after the other, each playing a whole show,
                      the portal started afresh between them as by a new login. Where the
                      portal remembers grants (RemoteDesktop version 2, Plasma 6) the first run
                      is asked and answered as a person would, keeps the portal's restore
                      token, and the second run, with that token, is asked nothing.
                      Where it does not (version 1, Plasma 5.27) no token is kept, and each run
                      is asked what that portal asks, which is nothing.
    kwin-registry     one show under a monitor of the session bus: the program's first call to
                      the portal is the host registry's Register with its application id. A
                      portal that has the registry accepts it and names the program so to its
                      backend; one without it answers with an error, and the show plays all the
                      same.
    kwin-closed-while-asked
                      the program's window closed while KDE's question is open (listed only
                      where KDE's portal asks, Plasma 6): the question taken back, then the
                      session, nothing pressed, the program ended with status 0.

A case exits with 77 (skipped) when its compositor is not installed, and fails for anything
else. Needs Debian's /usr/bin/python3.
"""

import os
import shutil
import signal
import subprocess

from gi.repository import GLib

from harness import expected_wayland_toggles
from harness.bus_monitor import CALL, ERROR, RETURN, BusMonitor
from harness.wayland import Glowdance, KWinSession, check, lock_state, run_cases, wait_for
# The show begun and checked, KDE's question answered, as the shows on KWin have them.
from wayland_e2e import (KDE_QUESTION, SHOW_TIMEOUT, begin_kwin_show, check_sequence,
                         check_steps, require, settle)

APP_ID = "org.example.Glowdance"
PORTAL = "org.freedesktop.portal.Desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
REGISTRY = "org.freedesktop.host.portal.Registry"
BACKEND_REMOTE_DESKTOP = "org.freedesktop.impl.portal.RemoteDesktop"
CLOSE_TIMEOUT = 30


def remote_desktop_version(session):
    (version,) = session.call(PORTAL, "/org/freedesktop/portal/desktop",
                              "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (REMOTE_DESKTOP, "version")), "(v)")
    return version


def has_registry(session):
    (xml,) = session.call(PORTAL, "/org/freedesktop/portal/desktop",
                          "org.freedesktop.DBus.Introspectable", "Introspect", reply="(s)")
    return f'interface name="{REGISTRY}"' in xml


def installed_session(args):
    """A KWin session in which the program is installed as its package installs it: its desktop
    entry among the user's applications and `glowdance` on the PATH, which the entry names. The
    portal finds the program's application id by that entry."""
    session = KWinSession(args.tools)
    applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    shutil.copy(args.desktop_entry, applications)
    programs = session.path("installed")
    os.makedirs(programs)
    os.symlink(os.path.abspath(args.glowdance), os.path.join(programs, "glowdance"))
    session.env["PATH"] = programs + os.pathsep + session.env.get("PATH", os.defpath)
    return session


# The portal, its backend and the store of lasting grants: what a new login starts afresh.
PORTAL_SERVICES = (PORTAL, "org.freedesktop.impl.portal.desktop.kde",
                   "org.freedesktop.impl.portal.PermissionStore")


def restart_portal(session):
    """Ends the portal, KDE's backend and the permission store, as the end of a login does, and
    starts the portal again: what it remembers now comes from what it stored, not from memory."""
    for name in PORTAL_SERVICES:
        if session.has_name(name):
            (pid,) = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  GLib.Variant("(s)", (name,)), "(u)")
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda n=name: not session.has_name(n), CLOSE_TIMEOUT, f"{name} to end")
    session.start_service(PORTAL)
    session.wait_for_name("org.freedesktop.impl.portal.desktop.kde")


def token_file(session):
    return os.path.join(session.env["XDG_STATE_HOME"], "glowdance", "remote-desktop-token")


def play_show(args, session, start, answer):
    """One run of the program: a click on its button and the whole show as KWin's keystate
    protocol reports it, then the about box and the window closed as a person would. With
    `answer` the portal's question is answered whenever it is put; without it, a question is a
    failure. Whether the question was put."""
    expected = expected_wayland_toggles(start)
    session.set_locks(start)
    app, changes, question = begin_kwin_show(args, session, answer)
    # Once the show has begun, a click on the banner is answered when it is over.
    session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BANNER)
    session.wait_for_window(Glowdance.MESSAGE_BOX_TITLE, timeout=SHOW_TIMEOUT, active=True)
    settle(lambda: len(changes()) >= len(expected))
    record = changes()
    check_sequence([lock_state(obj) for _, obj in record], start, expected)
    check_steps([obj["ms"] for _, obj in record], expected)

    # Enter closes the about box; then the window is closed, which ends the program.
    session.press(28)
    wait_for(lambda: Glowdance.MESSAGE_BOX_TITLE not in session.windows(), CLOSE_TIMEOUT,
             "the about box to close")
    session.windows(close=Glowdance.WINDOW_TITLE)
    status = app.wait(CLOSE_TIMEOUT)
    check(status == 0, f"the program ended with status {status}:\n{app.printed()}")
    return question.asked


def kwin_grant_kept(args):
    require("kwin_wayland")
    with installed_session(args) as session:
        version = remote_desktop_version(session)
        kept = token_file(session)
        check(not os.path.exists(kept), f"{kept} is there before the first run")
        asked_first = play_show(args, session, (True, False), answer=True)
        if version >= 2:
            check(asked_first, "the portal did not ask at the first run")
            check(os.path.exists(kept), "the first run kept no restore token")
            with open(kept, encoding="utf-8") as file:
                first_token = file.read().strip()
            check(first_token, "the kept restore token is empty")
            check(os.stat(kept).st_mode & 0o077 == 0, f"{kept} is readable by others")
            # The second run, as after a new login, must not be asked: a question now fails
            # the case.
            restart_portal(session)
            play_show(args, session, (False, True), answer=False)
            check(os.path.exists(kept), "the second run kept no restore token")
            outcome = "asked at the first run only, the token kept"
        else:
            # No restore tokens: nothing is kept, and each run is asked what the portal asks.
            check(not os.path.exists(kept), "a token was kept for a portal that takes none")
            restart_portal(session)
            asked_again = play_show(args, session, (False, True), answer=True)
            check(asked_again == asked_first,
                  f"the first run was asked: {asked_first}, the second: {asked_again}")
            outcome = f"no token kept, asked {'at each run' if asked_first else 'never'}"
    print(f"KWin, RemoteDesktop version {version}: two runs, two whole shows; {outcome}")


def kwin_registry(args):
    require("kwin_wayland")
    with installed_session(args) as session:
        registry = has_registry(session)
        monitor = BusMonitor(session.env["DBUS_SESSION_BUS_ADDRESS"])
        session.on_stop(monitor.stop)
        play_show(args, session, (False, False), answer=True)

        messages = monitor.messages()
        creating = [m for m in messages if m.is_call(REMOTE_DESKTOP, "CreateSession")]
        check(creating, "the program asked the portal for no session")
        program = creating[0].sender
        calls = [m for m in messages
                 if m.kind == CALL and m.sender == program and
                 m.destination == PORTAL]
        check(calls[0].is_call(REGISTRY, "Register") and calls[0].body[0] == APP_ID,
              "the program's first call to the portal is not Register with its id:\n  " +
              "\n  ".join(m.describe() for m in calls[:4]))
        check(not any(m.is_call(REGISTRY, "Register") for m in calls[1:]),
              "the program told the registry more than once")
        reply = wait_for(lambda: monitor.reply_to(calls[0]), 10, "the answer to Register")
        backend = [m for m in messages if m.is_call(BACKEND_REMOTE_DESKTOP, "CreateSession")]
        check(backend, "the portal asked its backend for no session")
        named = backend[0].body[2]
        if registry:
            check(reply.kind == RETURN, f"the portal refused Register: {reply.describe()}")
            check(named == APP_ID, f"the portal named the program {named!r} to its backend")
            outcome = f"accepted, the backend told {named!r}"
        else:
            check(reply.kind == ERROR, f"a portal without the registry answered {reply}")
            outcome = f"answered {reply.error_name}, harmless"
    print(f"KWin, the portal {'with' if registry else 'without'} the host registry: Register "
          f"first, {outcome}; the show played")


def kwin_closed_while_asked(args):
    require("kwin_wayland")
    start = (True, False)
    with installed_session(args) as session:
        session.set_locks(start)
        monitor = BusMonitor(session.env["DBUS_SESSION_BUS_ADDRESS"])
        session.on_stop(monitor.stop)
        before = len(session.lights.record())
        app = session.glowdance(args.glowdance)
        session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
        session.click_in(Glowdance.WINDOW_TITLE, *Glowdance.BUTTON)

        def asked():
            app.check_running()
            return KDE_QUESTION in session.windows()
        wait_for(asked, SHOW_TIMEOUT, f"KDE's question {KDE_QUESTION!r}")
        session.windows(close=Glowdance.WINDOW_TITLE)
        status = app.wait(CLOSE_TIMEOUT)
        check(status == 0, f"the program ended with status {status}:\n{app.printed()}")
        wait_for(lambda: KDE_QUESTION not in session.windows(), CLOSE_TIMEOUT,
                 "KDE's question to go")

        messages = monitor.messages()
        creating = [m for m in messages if m.is_call(REMOTE_DESKTOP, "CreateSession")]
        check(creating, "the program asked the portal for no session")
        program = creating[0].sender
        calls = [m for m in messages if m.kind == CALL and m.sender == program]
        closes = [m.interface for m in calls if m.member == "Close"]
        check(closes == ["org.freedesktop.portal.Request", "org.freedesktop.portal.Session"],
              f"the program closed {closes}, not the question and then the session")
        pressed = [m.describe() for m in calls
                   if m.member in ("NotifyKeyboardKeycode", "ConnectToEIS")]
        check(not pressed, f"the program went on after the close: {pressed}")
        check(session.lights.record()[before:] == [],
              f"the lights changed: {session.lights.record()[before:]}")
        check(session.lock_state() == start, "the locks changed")
    print("KWin, the window closed while KDE asked: the question taken back, then the session; "
          "nothing pressed, status 0")


def kde_portal_asks():
    """Whether the installed KDE portal asks before it grants remote control: Plasma 6's does,
    Plasma 5.27's grants unasked."""
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "xdg-desktop-portal-kde"],
                             capture_output=True, text=True, check=False).stdout
    major = version.split(".")[0]
    return major.isdigit() and int(major) >= 6


def cases():
    table = {"kwin-grant-kept": kwin_grant_kept, "kwin-registry": kwin_registry}
    if kde_portal_asks():
        table["kwin-closed-while-asked"] = kwin_closed_while_asked
    return table


if __name__ == "__main__":
    run_cases(cases(), __doc__, needs=("glowdance", "tools", "watcher",
                                       ("desktop-entry", "the program's desktop entry, as built")))
