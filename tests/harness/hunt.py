# SPDX-License-Identifier: MIT
"""The hunt for the cases that fail now and then: every chosen case of a build's CTest runs
many times, side by side as CTest would run them, and each failure is kept with its log.

    python3 -m harness.hunt --build DIR [--all] [--runs N] [--processors N] [--cases REGEX]
                            [--logs DIR]

By default the cases are those that the CMake files under tests/desktop/ define (the end-to-end
cases); with --all every case of the build (the Windows build's, which all run under Wine).
Each run is one `ctest -R` of its case, so that it gets CTest's environment and time-out. Runs
go side by side up to --processors (the machine's by default), counted as CTest counts them (a
case's PROCESSORS), and a RUN_SERIAL case runs alone. It prints each case's failures with their
logs, then one line a case, and ends with 1 when any run failed.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time


def cases_of(build, everything, pattern):
    """[(name, processors, serial)] of the build's cases that the hunt runs."""
    listing = json.loads(subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1"], check=True, capture_output=True,
        text=True).stdout)
    graph = listing["backtraceGraph"]
    chosen = []
    for test in listing["tests"]:
        # Cases that CTest found in a test program's own list carry no place of definition.
        node = test.get("backtrace")
        defined_in = graph["files"][graph["nodes"][node]["file"]] if node is not None else ""
        if not everything and f"{os.sep}tests{os.sep}desktop{os.sep}" not in defined_in:
            continue
        if pattern and not re.search(pattern, test["name"]):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        chosen.append((test["name"], int(properties.get("PROCESSORS", 1)),
                       bool(properties.get("RUN_SERIAL", False))))
    return chosen


def exact(name):
    """A CTest regular expression that matches `name` alone."""
    return "^" + re.sub(r"([.\[\]()*+?^$|\\])", r"\\\1", name) + "$"


class Hunt:
    def __init__(self, build, logs, processors):
        self.build = build
        self.logs = logs
        self.free = processors
        self.capacity = processors
        self.serial_running = False
        self.lock = threading.Condition()
        self.results = {}  # name: [(run, passed, seconds, log path)]

    def run_one(self, name, run):
        began = time.monotonic()
        done = subprocess.run(["ctest", "--test-dir", self.build, "-R", exact(name),
                               "--output-on-failure", "--no-tests=error"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        seconds = time.monotonic() - began
        passed = done.returncode == 0
        path = None
        if not passed:
            path = os.path.join(self.logs, f"{name.replace('/', '_')}.run{run}.log")
            with open(path, "w", encoding="utf-8") as log:
                log.write(done.stdout + done.stderr)
        with self.lock:
            self.results.setdefault(name, []).append((run, passed, seconds, path))
        return passed

    def start(self, name, processors, serial, run, threads):
        need = min(processors, self.capacity)
        with self.lock:
            # A serial case waits for the others to end and runs alone; the others wait for it.
            self.lock.wait_for(lambda: not self.serial_running and
                               (self.free == self.capacity if serial else self.free >= need))
            self.free -= need
            self.serial_running = serial

        def body():
            try:
                passed = self.run_one(name, run)
                print(f"{'passed' if passed else 'FAILED'}  {name}  (run {run})", flush=True)
            finally:
                with self.lock:
                    self.free += need
                    if serial:
                        self.serial_running = False
                    self.lock.notify_all()

        thread = threading.Thread(target=body)
        thread.start()
        threads.append(thread)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m harness.hunt", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a configured and built build folder")
    parser.add_argument("--all", action="store_true", help="every case of the build")
    parser.add_argument("--runs", type=int, default=20, help="runs of each case (20)")
    parser.add_argument("--processors", type=int, default=len(os.sched_getaffinity(0)),
                        help="processors that the runs side by side may take")
    parser.add_argument("--cases", metavar="REGEX", help="only the cases whose names match")
    parser.add_argument("--logs", help="where the failures' logs go (BUILD/hunt by default)")
    args = parser.parse_args()
    logs = os.path.abspath(args.logs or os.path.join(args.build, "hunt"))
    os.makedirs(logs, exist_ok=True)
    cases = cases_of(args.build, args.all, args.cases)
    if not cases:
        print("no case to run", file=sys.stderr)
        return 1
    print(f"{len(cases)} cases, {args.runs} runs each, on {args.processors} processors",
          flush=True)
    hunt = Hunt(args.build, logs, args.processors)
    threads = []
    began = time.monotonic()
    # Run by run, every case once, so that each case meets every other beside it.
    for run in range(1, args.runs + 1):
        for name, processors, serial in cases:
            hunt.start(name, processors, serial, run, threads)
    for thread in threads:
        thread.join()

    failed = 0
    for name, _, _ in cases:
        for run, passed, _, path in sorted(hunt.results[name]):
            if not passed:
                failed += 1
                print(f"\n===== {name}, run {run} failed; its log ({path}):")
                with open(path, encoding="utf-8") as log:
                    print(log.read().rstrip())
    print(f"\n== {len(cases)} cases, {args.runs} runs each, in {time.monotonic() - began:.0f} s")
    for name, _, _ in cases:
        runs = hunt.results[name]
        failures = [run for run, passed, _, _ in sorted(runs) if not passed]
        slowest = max(seconds for _, _, seconds, _ in runs)
        print(f"{name}: {len(runs) - len(failures)} of {len(runs)} passed"
              + (f", failed in runs {', '.join(map(str, failures))}" if failures else "")
              + f" (slowest {slowest:.0f} s)")
    print(f"{failed} failed runs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
