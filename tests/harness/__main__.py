# SPDX-License-Identifier: MIT
"""Private X servers for the shell scripts.

    python3 -m harness run [--screen WxHxD] -- COMMAND...
        runs COMMAND with DISPLAY naming an X server of its own, which ends with it; ends with
        COMMAND's status
    python3 -m harness window [--screen WxHxD] [--screenshot PNG] PROGRAM [OPTION...]
        starts Glowdance (PROGRAM, with Qt's OPTIONs such as -style NAME) on an X server of
        its own and waits for its window; with
        --screenshot saves a picture of the window once it is painted; then asks the program to
        end (SIGTERM) and checks that it ends because it was asked to
    python3 -m harness lights [NCS]
        prints the lock lights of the X server that DISPLAY names (Num, Caps, Scroll, each 0
        or 1, as "101"); given NCS, first puts them so as a user would and waits until they
        show

(with the folder that holds this package on PYTHONPATH)
"""

import argparse
import os
import signal
import subprocess
import sys

from . import Session, Xvfb, check, wait_for
from .xvfb import XServer


def lights_text(text):
    if len(text) != 3 or set(text) - set("01"):
        raise argparse.ArgumentTypeError(f"{text!r} is not three of 0 and 1 (Num, Caps, Scroll)")
    return text


def run(args):
    with Xvfb(screen=args.screen) as xvfb:
        status = subprocess.run(args.command, env=xvfb.env).returncode
    # As a shell reports a command ended by a signal.
    return status if status >= 0 else 128 - status


def painted(path):
    """Whether a screenshot shows more than one flat colour."""
    spread = subprocess.run(["convert", path, "-format", "%[fx:standard_deviation]", "info:"],
                            capture_output=True, text=True, check=True).stdout
    return float(spread) > 0.05


def window(args):
    with Session([args.program, *args.options], screen=args.screen) as s:
        print(f"the window \"Keyboard\" shows on {s.xvfb.display}")
        if args.screenshot:
            def shot():
                s.xvfb.screenshot(s.window, args.screenshot)
                return painted(args.screenshot)

            wait_for(shot, 30, "the window to be painted")
            print(f"saved {args.screenshot}")
        s.app.process.terminate()
        status = s.app.process.wait(timeout=30)
        check(status == -signal.SIGTERM,
              f"asked to end, the program ended with {status}:\n{s.app.printed()}")
        print("asked to end, the program ended")
    return 0


def lights(args):
    check(os.environ.get("DISPLAY"), "DISPLAY names no X server")
    server = XServer(os.environ["DISPLAY"])
    if args.wanted is not None:
        server.set_lights(tuple(bit == "1" for bit in args.wanted))
    print("".join("1" if on else "0" for on in server.lights()))
    return 0


def main():
    parser = argparse.ArgumentParser(prog="python3 -m harness", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="what", required=True)
    on_display = commands.add_parser("run", help="a command on a private X server")
    on_display.add_argument("command", nargs="+")
    program = commands.add_parser("window", help="Glowdance's window on a private X server")
    program.add_argument("--screenshot", metavar="PNG")
    program.add_argument("program")
    program.add_argument("options", nargs=argparse.REMAINDER)
    for command in (on_display, program):
        command.add_argument("--screen", default="640x480x24", metavar="WxHxD")
    leds = commands.add_parser("lights", help="the lock lights of DISPLAY's X server")
    leds.add_argument("wanted", nargs="?", metavar="NCS", type=lights_text)
    args = parser.parse_args()
    try:
        return {"run": run, "window": window, "lights": lights}[args.what](args)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1


sys.exit(main())
