# SPDX-License-Identifier: MIT
"""Waiting for conditions with a deadline, and the main of a script made of named cases."""

import argparse
import sys
import time

# How long a program of a session may take to start, to answer or to end, in seconds.
DEADLINE = 60


class Timeout(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_for(condition, timeout, what):
    """Polls `condition` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.01)


# What the options that cases need are for.
OPTIONS = {
    "glowdance": "the program",
    "watcher": "glowdance-lights, the light watcher",
    "tools": "the folder of the Wayland test programs",
    "wine": "the wine program",
    "observer": "glowdance-key-observer.exe, the key observer",
}


def run_cases(cases, description=None, needs=("glowdance", "watcher"), options=(),
              arguments=()):
    """The main of a script whose cases are `cases`, a {name: function(args)} table.

        SCRIPT --list-cases                     the names, one a line (CMake asks for them)
        SCRIPT --NEED VALUE... CASE [ARGUMENT...]   runs one case

    Every case needs the options named in `needs`; `options` may be given (each a name, or a
    (name, help) pair, as in `needs`); `arguments` are the names of positional arguments that
    follow the case's. A failed check prints its message and ends the script with status 1.
    """
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list-cases", action="store_true", help="print the cases' names")
    for option in (*needs, *options):
        name, text = option if isinstance(option, tuple) else (option, OPTIONS.get(option))
        parser.add_argument("--" + name, help=text)
    parser.add_argument("case", nargs="?", choices=sorted(cases), metavar="CASE")
    for argument in arguments:
        parser.add_argument(argument, nargs="?")
    args = parser.parse_args()
    if args.list_cases:
        print("\n".join(cases))
        return
    needed = [option if isinstance(option, str) else option[0] for option in needs]
    missing = [name for name in needed if getattr(args, name.replace("-", "_")) is None]
    missing += [name for name in arguments if getattr(args, name) is None]
    if args.case is None or missing:
        parser.error("a case needs " + ", ".join(["--" + name for name in needed] +
                                                 list(arguments)) + " and its name")
    try:
        cases[args.case](args)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)
