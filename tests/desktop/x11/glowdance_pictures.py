#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's pictures as the real glowdance shows them on a private Xvfb, in a light and a
dark theme, at scale 1 and 2: screenshots compared pixel by pixel with the picture files drawn
for that case, the banner's text measured for contrast with its background, and the pointer
over the banner read back from the server.

    glowdance_pictures.py --glowdance PATH --watcher PATH CASE
    glowdance_pictures.py --list-cases
"""

import os
import statistics
import subprocess
import tempfile

from harness import Session, check, pointer_image, run_cases, wait_for

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "window",
                         "resources")

# What a theme passes to the program and the picture files it must get. Adwaita-Dark comes
# from adwaita-qt6; light is Qt's own default.
THEMES = {
    "light": ((), ""),
    "dark": (("-style", "Adwaita-Dark"), "-dark"),
}
SCALES = (1, 2)

# Where the pictures lie in the window at scale 1 (pixels at 96 dpi): the banner at the top
# left, the keyboard image at (256, 40); the banner's text starts right of its logo.
BANNER = (0, 0, 260, 40)
KEYBOARD = (256, 40, 32, 32)
TEXT_LEFT = 43
# WCAG's least contrast for body text. Text pixels are those the drawing covers at least this
# much, the strokes' cores rather than their blended edges.
LEAST_CONTRAST = 4.5
CORE_COVERAGE = 0.8


def picture_file(name, variant, scale):
    base, extension = name.rsplit(".", 1)
    return os.path.join(RESOURCES, f"{base}{variant}{'@2x' if scale == 2 else ''}.{extension}")


def rgb(*command):
    """The pixels that ImageMagick's `convert ... rgb:-` writes, as (r, g, b) tuples."""
    raw = subprocess.run(["convert", *command, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def region(screenshot, box):
    x, y, width, height = box
    return rgb(screenshot, "-crop", f"{width}x{height}+{x}+{y}", "+repage")


def on_colour(picture, colour, box):
    """The first image of `picture` laid on `colour`, as a window of that colour shows it."""
    _, _, width, height = box
    return rgb("-size", f"{width}x{height}", f"xc:rgb{colour}", f"{picture}[0]", "-composite")


def scaled(box, scale):
    return tuple(v * scale for v in box)


def luminance(colour):
    def linear(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4

    red, green, blue = map(linear, colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(one, other):
    lighter, darker = sorted((luminance(one), luminance(other)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def text_coverage(scale):
    """How much the banner's drawing covers each pixel, 0 to 255, at `scale`."""
    rendering = subprocess.run(["rsvg-convert", "--zoom", str(scale),
                                os.path.join(RESOURCES, "banner.svg")],
                               check=True, capture_output=True).stdout
    return subprocess.run(["convert", "png:-", "-alpha", "extract", "-depth", "8", "gray:-"],
                          input=rendering, check=True, capture_output=True).stdout


def differing(shown, expected):
    return sum(a != b for a, b in zip(shown, expected)) + abs(len(shown) - len(expected))


def check_pictures(args, theme, scale):
    options, variant = THEMES[theme]
    env = {"QT_SCALE_FACTOR": str(scale)}
    with Session([args.glowdance, *options], env=env) as s:
        check(s.xvfb.geometry(s.window) == (292 * scale, 78 * scale),
              f"the window is {s.xvfb.geometry(s.window)} at scale {scale}")
        shot = os.path.join(args.scratch, f"{theme}-{scale}.png")
        banner = scaled(BANNER, scale)
        keyboard = scaled(KEYBOARD, scale)
        # Judged once the window is painted: the banner and the keyboard image are more than
        # one flat colour, and a second screenshot shows the same.
        previous = None

        def painted():
            nonlocal previous
            s.xvfb.screenshot(s.window, shot)
            now = (region(shot, banner), region(shot, keyboard))
            done = now == previous and all(len(set(part)) > 1 for part in now)
            previous = now
            return done

        wait_for(painted, 30, "the window to be painted")
        shown_banner, shown_keyboard = previous
        # Right of the banner's picture lies the banner's own background, the window colour.
        window_colour = region(shot, (265 * scale, 20 * scale, 1, 1))[0]
        dark = luminance(window_colour) < 0.18
        check(dark == (theme == "dark"), f"the {theme} theme gave the window colour {window_colour}")

        # The text's pixels against the banner's background.
        coverage = text_coverage(scale)
        width = banner[2]
        text = [contrast(shown_banner[i], window_colour) for i in range(len(shown_banner))
                if i % width >= TEXT_LEFT * scale and coverage[i] >= CORE_COVERAGE * 255]
        median = statistics.median(text)
        check(median >= LEAST_CONTRAST,
              f"the banner's text contrasts {median:.2f}:1 with its background, "
              f"less than {LEAST_CONTRAST}:1 (screenshot {shot})")

        # Drawn from the picture for this theme and scale as it is, on the window colour: not
        # another picture, nor one scaled up.
        for name, box, shown in (("banner.gif", banner, shown_banner),
                                 ("keyboard.ico", keyboard, shown_keyboard)):
            picture = picture_file(name, variant, scale)
            wrong = differing(shown, on_colour(picture, window_colour, box))
            check(wrong == 0, f"{wrong} of {len(shown)} pixels differ from "
                              f"{os.path.basename(picture)} on the window colour (screenshot {shot})")

        # The pointer over the banner: the balloon at the screen's density, its hot spot at the
        # tail's tip.
        s.xvfb.run("xdotool", "mousemove", "--window", str(s.window), str(20 * scale),
                   str(20 * scale))
        balloon = picture_file("info_balloon.ico", "", scale)
        expected = rgb(f"{balloon}[0]", "-alpha", "on", "-channel", "A", "-separate")
        colours = rgb(f"{balloon}[0]", "-background", "black", "-alpha", "remove")

        def pointer():
            width, height, hot, pixels = pointer_image(s.xvfb.display)
            return (width, height, hot, pixels) if width == 32 * scale else None

        try:
            width, height, hot, pixels = wait_for(pointer, 30, "the balloon pointer")
        except AssertionError:
            width, height, _, _ = pointer_image(s.xvfb.display)
            raise AssertionError(f"the pointer over the banner is {width} x {height}, "
                                 f"not {32 * scale} x {32 * scale}") from None
        check(hot == (0, 0), f"the pointer's hot spot is {hot}")
        opaque = [a[0] == 255 for a in expected]
        wrong = sum((p[3] == 255) != o or (o and p[:3] != c)
                    for p, o, c in zip(pixels, opaque, colours))
        check(len(pixels) == len(opaque) and wrong == 0,
              f"{wrong} pixels of the pointer differ from {os.path.basename(balloon)}")
    print(f"{theme} at scale {scale}: the banner, the keyboard and the pointer as drawn, "
          f"the text at {median:.1f}:1 on {window_colour}")


def with_scratch(theme, scale):
    """The case, its screenshots in a folder of their own, or in GLOWDANCE_SCREENSHOTS when
    that names one, to be looked at afterwards."""
    def run(args):
        with tempfile.TemporaryDirectory() as scratch:
            args.scratch = os.environ.get("GLOWDANCE_SCREENSHOTS") or scratch
            check_pictures(args, theme, scale)

    return run


CASES = {f"{theme}-scale-{scale}": with_scratch(theme, scale)
         for theme in THEMES for scale in SCALES}

if __name__ == "__main__":
    run_cases(CASES, __doc__)
