# SPDX-License-Identifier: MIT
"""Waiting for conditions with a deadline, and the main of a script made of named cases."""

import argparse
import sys
import time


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


def run_cases(cases, description=None):
    """The main of an end-to-end script whose cases are `cases`, a {name: function(args)} table.

        SCRIPT --list-cases                           the names, one a line (CMake asks for them)
        SCRIPT --glowdance PATH --watcher PATH CASE   runs one case

    A failed check prints its message and ends the script with status 1.
    """
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--list-cases", action="store_true", help="print the cases' names")
    parser.add_argument("--glowdance", help="the program")
    parser.add_argument("--watcher", help="glowdance-lights, the light watcher")
    parser.add_argument("case", nargs="?", choices=sorted(cases), metavar="CASE")
    args = parser.parse_args()
    if args.list_cases:
        print("\n".join(cases))
        return
    if not (args.glowdance and args.watcher and args.case):
        parser.error("a case needs --glowdance, --watcher and its name")
    try:
        cases[args.case](args)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)
