#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A desktop-portal backend for the tests on mutter: it implements the RemoteDesktop backend
interface that the real xdg-desktop-portal frontend calls, grants every session at once (GNOME's
own backend would wait for a person's answer) and forwards each keyboard event to a session of
mutter's own remote desktop. It writes every event it forwards to a log, one JSON line each:

    {"ms": 1234.5, "keycode": 58, "pressed": true}

    mutter_portal.py --log FILE [--refuse] [--hold] [--eis]

With --refuse every session is refused, as a person who says no. With --hold the question
that Start puts is never answered, as a person who does not answer, until the caller takes it
back (the request's Close). The question put, and the calls that end a request or a session,
are logged too:

    {"ms": 1234.5, "step": "asked"}, "request closed" or "session closed"

With --eis it is version 2 of the backend interface and hands out connections to mutter's EIS
server (ConnectToEIS), whose key events go straight to mutter, unseen here; each connection
handed out is logged as

    {"ms": 1234.5, "eis": true}

It runs on the session bus named by DBUS_SESSION_BUS_ADDRESS until that bus goes away or it is
sent SIGTERM.
"""

import argparse
import json
import signal
import time

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.glowdancetest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
MUTTER_SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
KEYBOARD = 1
# Responses of the portal's Request: 0 granted, 1 cancelled by the user.
GRANTED, CANCELLED = 0, 1


def method(name, inputs, outputs=()):
    """A method's introspection: its arguments in and out, each (type, name)."""
    arguments = [(kind, argument, "in") for kind, argument in inputs] + \
        [(kind, argument, "out") for kind, argument in outputs]
    return (f'    <method name="{name}">\n' +
            "".join(f'      <arg type="{kind}" name="{argument}" direction="{direction}"/>\n'
                    for kind, argument, direction in arguments) +
            "    </method>\n")


def request(name, *inputs):
    """A method of the backend that answers a portal request: its handle, the session's handle,
    the caller's application id, `inputs` and the options in; the response and results out."""
    return method(name, [("o", "handle"), ("o", "session_handle"), ("s", "app_id"), *inputs,
                         ("a{sv}", "options")], [("u", "response"), ("a{sv}", "results")])


# A key event's arguments: the session, the options, the key and whether it is pressed.
KEY_EVENT_ARGS = [("o", "session_handle"), ("a{sv}", "options"), ("i", "keycode"),
                  ("u", "state")]


# The backend interfaces that the frontend calls, as far as this backend takes part in them.
INTROSPECTION = (
    """<node>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
""" + request("CreateSession") + request("SelectDevices") +
    request("Start", ("s", "parent_window")) + method("NotifyKeyboardKeycode", KEY_EVENT_ARGS) +
    method("ConnectToEIS", [("o", "session_handle"), ("s", "app_id"), ("a{sv}", "options")],
           [("h", "fd")]) +
    method("NotifyKeyboardKeysym", KEY_EVENT_ARGS[:2] + [("i", "keysym")] + KEY_EVENT_ARGS[3:]) +
    """    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Request">
    <method name="Close"/>
  </interface>
</node>
""")


def interface(name):
    return Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).lookup_interface(name)


class Backend:
    def __init__(self, bus, log, refuse, hold=False, eis=False):
        self.bus = bus
        self.log = log
        self.refuse = refuse
        self.hold = hold
        self.eis = eis
        self.sessions = {}  # portal session handle -> (mutter session path, registration id)
        self.session_interface = interface("org.freedesktop.impl.portal.Session")
        self.request_interface = interface("org.freedesktop.impl.portal.Request")
        bus.register_object(PORTAL_PATH, interface("org.freedesktop.impl.portal.RemoteDesktop"),
                            self.on_call, self.on_get_property, None)

    def mutter(self, path, method, args=None, reply="()"):
        """Calls mutter's remote desktop (at its own path) or one of its sessions."""
        interface_name = MUTTER if path == MUTTER_PATH else MUTTER_SESSION
        return self.bus.call_sync(MUTTER, path, interface_name, method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, -1,
                                  None).unpack()

    def on_get_property(self, _bus, _sender, _path, _interface, name):
        return {"AvailableDeviceTypes": GLib.Variant("u", KEYBOARD),
                "version": GLib.Variant("u", 2 if self.eis else 1)}[name]

    def on_call(self, _bus, _sender, _path, _interface, method, params, invocation):
        if method == "Start" and self.hold:
            self.hold_start(params.unpack()[0], invocation)
            return
        if method == "ConnectToEIS":
            self.connect_to_eis(params.unpack()[0], invocation)
            return
        try:
            result = getattr(self, method, self.unsupported)(*params.unpack())
        except GLib.Error as error:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", error.message)
            return
        invocation.return_value(result)

    def unsupported(self, *_):
        raise GLib.Error("only the keyboard is forwarded")

    def answer(self, results):
        return GLib.Variant("(ua{sv})", (CANCELLED, {}) if self.refuse else (GRANTED, results))

    def CreateSession(self, _handle, session_handle, _app_id, _options):
        if not self.refuse:
            (path,) = self.mutter(MUTTER_PATH, "CreateSession", reply="(o)")
            registration = self.bus.register_object(
                session_handle, self.session_interface,
                lambda *call: self.on_session_call(session_handle, *call), None, None)
            self.sessions[session_handle] = (path, registration)
        return self.answer({})

    def SelectDevices(self, _handle, _session_handle, _app_id, _options):
        return self.answer({})

    def Start(self, _handle, session_handle, _app_id, _parent_window, _options):
        if not self.refuse:
            self.mutter(self.sessions[session_handle][0], "Start")
        return self.answer({"devices": GLib.Variant("u", KEYBOARD)})

    def hold_start(self, handle, invocation):
        """Leaves the question open until the request at `handle` is closed, then answers it
        as ended (the frontend tells nobody: the caller took it back)."""
        registration = []
        self.note({"step": "asked"})

        def on_request_call(_bus, _sender, _path, _interface, method, _params, closing):
            if method == "Close":
                self.note({"step": "request closed"})
                self.bus.unregister_object(registration[0])
                invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            closing.return_value(None)
        registration.append(self.bus.register_object(handle, self.request_interface,
                                                     on_request_call, None, None))

    def note(self, entry):
        self.log.write(json.dumps(dict(entry, ms=time.monotonic() * 1000)) + "\n")
        self.log.flush()

    def NotifyKeyboardKeycode(self, session_handle, _options, keycode, state):
        path, _ = self.sessions[session_handle]
        self.mutter(path, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (keycode, state != 0)))
        self.log.write(json.dumps({"ms": time.monotonic() * 1000, "keycode": keycode,
                                   "pressed": state != 0}) + "\n")
        self.log.flush()
        return None

    def connect_to_eis(self, session_handle, invocation):
        """Passes on the socket that mutter's own session hands out for its EIS server."""
        if not self.eis or session_handle not in self.sessions:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed",
                                         "no EIS connection here")
            return
        path, _ = self.sessions[session_handle]
        try:
            reply, fds = self.bus.call_with_unix_fd_list_sync(
                MUTTER, path, MUTTER_SESSION, "ConnectToEIS", GLib.Variant("(a{sv})", ({},)),
                GLib.VariantType("(h)"), Gio.DBusCallFlags.NONE, -1, None, None)
        except GLib.Error as error:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", error.message)
            return
        self.log.write(json.dumps({"ms": time.monotonic() * 1000, "eis": True}) + "\n")
        self.log.flush()
        invocation.return_value_with_unix_fd_list(reply, fds)

    def on_session_call(self, session_handle, _bus, _sender, _path, _interface, method, _params,
                        invocation):
        if method == "Close":
            self.note({"step": "session closed"})
            path, registration = self.sessions.pop(session_handle)
            try:
                self.mutter(path, "Stop")
            except GLib.Error:
                pass  # a session whose question was taken back never started
            self.bus.unregister_object(registration)
        invocation.return_value(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--hold", action="store_true")
    parser.add_argument("--eis", action="store_true")
    args = parser.parse_args()
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.connect("closed", lambda *_: loop.quit())
    with open(args.log, "a", encoding="utf-8") as log:
        Backend(bus, log, args.refuse, args.hold, args.eis)
        Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, None,
                                       lambda *_: loop.quit())
        loop.run()


if __name__ == "__main__":
    main()
