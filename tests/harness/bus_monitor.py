# SPDX-License-Identifier: MIT
"""Every message of a session bus as a monitor sees it, kept in order: the program's calls to
the desktop portal, the portal's answers, and what the portal asks of its backend.

    monitor = BusMonitor(address)
    ...
    calls = monitor.messages()   # [Message, ...] in the order the bus passed them on

The bus must let a monitor in (a policy that allows eavesdropping, as the sessions' own bus
configuration does). Needs Debian's /usr/bin/python3 (GLib's D-Bus through gi).
"""

import threading
from dataclasses import dataclass

from gi.repository import Gio, GLib

CALL = Gio.DBusMessageType.METHOD_CALL
RETURN = Gio.DBusMessageType.METHOD_RETURN
ERROR = Gio.DBusMessageType.ERROR


@dataclass(frozen=True)
class Message:
    kind: Gio.DBusMessageType
    sender: str
    destination: str
    path: str
    interface: str
    member: str
    serial: int
    reply_serial: int
    error_name: str
    body: tuple

    def is_call(self, interface, member):
        return self.kind == CALL and self.interface == interface and self.member == member

    def describe(self):
        what = {CALL: "call", RETURN: "return", ERROR: "error"}.get(self.kind, "signal")
        name = f"{self.interface}.{self.member}" if self.member else self.error_name or ""
        return f"{what} {self.sender} -> {self.destination} {name} {self.body!r}"


class BusMonitor:
    def __init__(self, address):
        self._lock = threading.Lock()
        self._messages = []
        self._monitoring = False
        self._bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._filter = self._bus.add_filter(self._seen)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                            GLib.Variant("(asu)", ([], 0)), None, Gio.DBusCallFlags.NONE,
                            30000, None)
        with self._lock:
            self._monitoring = True

    def _seen(self, _bus, message, incoming):
        if not incoming:
            return message
        with self._lock:
            if self._monitoring:
                body = message.get_body()
                self._messages.append(Message(
                    message.get_message_type(), message.get_sender() or "",
                    message.get_destination() or "", message.get_path() or "",
                    message.get_interface() or "", message.get_member() or "",
                    message.get_serial(), message.get_reply_serial(),
                    message.get_error_name() or "", body.unpack() if body else ()))
        # A monitor must never answer: a call that it sees is not its own to dispatch.
        return None if message.get_message_type() == CALL else message

    def messages(self):
        with self._lock:
            return list(self._messages)

    def reply_to(self, call):
        """The answer to `call` (a return or an error) once the monitor has seen it; None before."""
        return next((m for m in self.messages() if m.kind in (RETURN, ERROR) and
                     m.sender and m.destination == call.sender and
                     m.reply_serial == call.serial), None)

    def stop(self):
        self._bus.remove_filter(self._filter)
        self._bus.close_sync(None)
