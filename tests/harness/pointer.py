# SPDX-License-Identifier: MIT
"""The pointer's picture as the X server shows it, read through the XFIXES extension."""

import ctypes
import ctypes.util


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def _library(name, fallback):
    return ctypes.CDLL(ctypes.util.find_library(name) or fallback)


def pointer_image(display):
    """(width, height, (hot x, hot y), pixels) of the pointer now shown on `display`; pixels are
    (red, green, blue, alpha) tuples, row by row, with the colours not multiplied by alpha."""
    xlib = _library("X11", "libX11.so.6")
    xfixes = _library("Xfixes", "libXfixes.so.3")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open the X display {display}")
    try:
        found = xfixes.XFixesGetCursorImage(connection)
        if not found:
            raise RuntimeError("the X server gave no pointer image (XFIXES missing?)")
        image = found.contents
        pixels = []
        # One pixel a long, 0xAARRGGBB with the colour multiplied by alpha.
        for argb in image.pixels[:image.width * image.height]:
            alpha = (argb >> 24) & 0xFF
            colour = [(argb >> shift) & 0xFF for shift in (16, 8, 0)]
            if alpha:
                colour = [min(255, round(c * 255 / alpha)) for c in colour]
            pixels.append((*colour, alpha))
        result = (image.width, image.height, (image.xhot, image.yhot), pixels)
        xlib.XFree(found)
        return result
    finally:
        xlib.XCloseDisplay(connection)
