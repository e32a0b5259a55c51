# SPDX-License-Identifier: MIT
"""What an X client holds in the server, as the X-Resource extension counts it, asked by a small
client of its own through libXRes: the server itself tells which client belongs to which
process, so a client is found by its process id whatever its windows say."""

import ctypes
import ctypes.util

# XResClientIdType: the client's process id, which the server takes from the connection.
_CLIENT_ID_PID_MASK = 1 << 1


class _Client(ctypes.Structure):
    _fields_ = [("resource_base", ctypes.c_ulong), ("resource_mask", ctypes.c_ulong)]


class _Type(ctypes.Structure):
    _fields_ = [("resource_type", ctypes.c_ulong), ("count", ctypes.c_uint)]


class _ClientId(ctypes.Structure):
    _fields_ = [("client", ctypes.c_ulong), ("mask", ctypes.c_uint)]


class _IdValue(ctypes.Structure):
    _fields_ = [("id", _ClientId), ("length", ctypes.c_long), ("value", ctypes.c_void_p)]


def _libraries():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xres = ctypes.CDLL(ctypes.util.find_library("XRes") or "libXRes.so.1")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetAtomName.restype = ctypes.c_void_p
    xlib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xres.XResQueryClientIds.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(_ClientId),
                                        ctypes.POINTER(ctypes.c_long),
                                        ctypes.POINTER(ctypes.POINTER(_IdValue))]
    xres.XResGetClientPid.restype = ctypes.c_int
    xres.XResGetClientPid.argtypes = [ctypes.POINTER(_IdValue)]
    xres.XResClientIdsDestroy.argtypes = [ctypes.c_long, ctypes.POINTER(_IdValue)]
    xres.XResQueryClientResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                              ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.POINTER(_Type))]
    xres.XResQueryClientPixmapBytes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                ctypes.POINTER(ctypes.c_ulong)]
    return xlib, xres


def _client_bases(xres, connection, pid):
    """The resource bases of the clients of process `pid`."""
    every = _ClientId(0, _CLIENT_ID_PID_MASK)  # client 0: every client
    count = ctypes.c_long()
    values = ctypes.POINTER(_IdValue)()
    # Unlike the older calls of the library, this one returns Success, 0, when it succeeds.
    if xres.XResQueryClientIds(connection, 1, ctypes.byref(every), ctypes.byref(count),
                               ctypes.byref(values)) != 0:
        raise RuntimeError("the server answers no X-Resource client ids")
    try:
        return sorted({values[i].id.client for i in range(count.value)
                       if xres.XResGetClientPid(ctypes.byref(values[i])) == pid})
    finally:
        xres.XResClientIdsDestroy(count, values)


def client_resources(display, pid):
    """{resource kind: count} of every X client of process `pid` on `display`, summed, with
    "pixmap bytes" among them; the kinds are the names the server gives them (WINDOW, GC,
    PIXMAP, ...). None when the process has no client there."""
    xlib, xres = _libraries()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open the X display {display}")
    try:
        bases = _client_bases(xres, connection, pid)
        if not bases:
            return None
        counts = {}
        for base in bases:
            number = ctypes.c_int()
            types = ctypes.POINTER(_Type)()
            if not xres.XResQueryClientResources(connection, base, ctypes.byref(number),
                                                 ctypes.byref(types)):
                raise RuntimeError(f"no X-Resource counts for client {base:#x}")
            try:
                for i in range(number.value):
                    name_pointer = xlib.XGetAtomName(connection, types[i].resource_type)
                    name = ctypes.string_at(name_pointer).decode()
                    xlib.XFree(name_pointer)
                    counts[name] = counts.get(name, 0) + types[i].count
            finally:
                xlib.XFree(types)
            pixmap_bytes = ctypes.c_ulong()
            if xres.XResQueryClientPixmapBytes(connection, base, ctypes.byref(pixmap_bytes)):
                counts["pixmap bytes"] = counts.get("pixmap bytes", 0) + pixmap_bytes.value
        return dict(sorted(counts.items()))
    finally:
        xlib.XCloseDisplay(connection)
