# SPDX-License-Identifier: MIT
"""The soak: many shows in one run of the program, clicked one after another, with what the
program holds sampled as it goes: its resident memory, its open file descriptors and what it
holds on the display. Growth after the first samples, beyond noise, is a leak.

    /usr/bin/python3 -m harness.soak x11 --glowdance PATH --watcher PATH [--json FILE]
    /usr/bin/python3 -m harness.soak wayland --glowdance PATH --tools DIR [--json FILE]
    /usr/bin/python3 -m harness.soak wine --glowdance EXE --observer EXE --gui-resources EXE
                                          --prefix DIR [--json FILE]
    /usr/bin/python3 -m harness.soak table --markdown FILE RESULT.json...

Each platform takes `--shows` (100) and `--every` (10): a sample before the first show and one
after every `--every` shows. It ends with 1 when it sees growth after the first `--every`
shows: more than 1 MiB of memory, or a descriptor or display object more than there were then.
`table` writes the results' figures between the markers of a Markdown file.

What the program holds on the display:
    x11      its X resources by kind, as the X-Resource extension counts them
    wayland  its live Wayland objects, by interface, followed through WAYLAND_DEBUG's log of
             every request and event of its connection
    wine     GetGuiResources's GDI and USER objects, where Wine gives them (Wine 8 does not),
             the windows of the process, its GDI objects as Wine's own trace counts them, and
             the X resources of Wine's X client in its process
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

from .show_steps import expected_toggles, expected_wayland_toggles
from .waiting import check, wait_for
from .x_resources import client_resources

MEMORY_NOISE_KIB = 1024
SHOW_TIMEOUT = 60


# What a process holds, from /proc -------------------------------------------------------------


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for process {pid}")


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


# Wayland objects through WAYLAND_DEBUG ---------------------------------------------------------

WAYLAND_LINE = re.compile(r"^\[\s*[\d.]+\]\s+(->\s+)?([\w]+)@(\d+)\.(\w+)\((.*)\)\s*$")
NEW_ID = re.compile(r"new id ([\w]+)@(\d+)")
# Objects that the compositor creates take ids from here up; the client ends them with their
# destructor request, which no delete_id event answers.
SERVER_IDS = 0xFF000000


class WaylandObjects:
    """The live objects of a client, followed through its WAYLAND_DEBUG=client log: created by a
    `new id` argument, ended by the display's delete_id event (ids the client made) or by the
    client's destroy or release request (ids the compositor made)."""

    def __init__(self):
        self.live = {1: "wl_display"}
        self._offset = 0

    def read(self, path):
        with open(path, encoding="utf-8", errors="replace") as log:
            log.seek(self._offset)
            while True:
                line = log.readline()
                if not line.endswith("\n"):
                    break  # a line still being written is read next time
                self._offset = log.tell()
                self._take(line)

    def _take(self, line):
        match = WAYLAND_LINE.match(line)
        if not match:
            return
        request, _, number, message, arguments = match.groups()
        number = int(number)
        for interface, new in NEW_ID.findall(arguments):
            self.live[int(new)] = interface
        if not request and number == 1 and message == "delete_id":
            self.live.pop(int(arguments), None)
        elif request and number >= SERVER_IDS and message in ("destroy", "release"):
            self.live.pop(number, None)

    def counts(self):
        counts = {}
        for interface in self.live.values():
            counts[interface] = counts.get(interface, 0) + 1
        return dict(sorted(counts.items()))


# GDI objects through Wine's own trace ----------------------------------------------------------

GDI_TRACE = re.compile(r"trace:gdi:\w+ (allocated|freed) \S+ \S+ (\d+)/\d+")


def wine_gdi_objects(printed):
    """The process's GDI objects after the last allocation or release in its WINEDEBUG=+gdi
    trace: Wine counts them at each, and a release prints the count from before it."""
    last = None
    for last in GDI_TRACE.finditer(printed):
        pass
    check(last, "Wine's trace shows no GDI object")
    count = int(last.group(2))
    return count if last.group(1) == "allocated" else count - 1


# Samples and the judgement --------------------------------------------------------------------


def sample(shows, pid, display):
    figures = {"shows": shows, "rss_kib": resident_kib(pid), "fds": open_descriptors(pid),
               "display": display}
    print(f"after {shows:3} shows: {figures['rss_kib']} KiB resident, {figures['fds']} "
          f"descriptors, {sum(n for kind, n in display.items() if 'bytes' not in kind)} display objects "
          f"{display}", flush=True)
    return figures


def judge(samples, every):
    """What grew after the first `every` shows beyond noise: [] when nothing did."""
    base = next(s for s in samples if s["shows"] == every)
    later = [s for s in samples if s["shows"] > every]
    grown = []
    memory = max(s["rss_kib"] for s in later) - base["rss_kib"]
    if memory > MEMORY_NOISE_KIB:
        grown.append(f"resident memory by {memory} KiB")
    for s in later:
        if s["fds"] > base["fds"]:
            grown.append(f"descriptors from {base['fds']} to {s['fds']} after {s['shows']} shows")
        for kind, count in s["display"].items():
            if count > base["display"].get(kind, 0):
                grown.append(f"{kind} from {base['display'].get(kind, 0)} to {count} after "
                             f"{s['shows']} shows")
    return grown


def soak(platform, args, start_program):
    """Runs the soak on a platform: `start_program()` is a context manager that yields (pid,
    click_and_wait(show number), display_objects()). Writes the result to --json."""
    samples = []
    began = time.monotonic()
    with start_program() as (pid, play, display_objects):
        samples.append(sample(0, pid, display_objects()))
        for show in range(1, args.shows + 1):
            play(show)
            if show % args.every == 0:
                samples.append(sample(show, pid, display_objects()))
    grown = judge(samples, args.every)
    result = {"platform": platform, "shows": args.shows, "every": args.every,
              "seconds": round(time.monotonic() - began), "samples": samples, "grown": grown}
    if args.json:
        os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(result, out, indent=1)
    if grown:
        print(f"{platform}: grew after {args.every} shows: " + "; ".join(grown))
        return 1
    print(f"{platform}: {args.shows} shows in {result['seconds']} s, nothing grew after the "
          f"first {args.every} beyond noise")
    return 0


def check_show(states, toggles, show):
    """`states` must be the lights after each of `toggles`, those of one whole show."""
    wanted = [lights for _, lights in toggles]
    check(states == wanted, f"the lights of show {show} went\n  {states}\nnot\n  {wanted}")


# The platforms --------------------------------------------------------------------------------


class _Program:
    """A context manager made of an enter and an exit function."""

    def __init__(self, enter, leave):
        self._enter, self._leave = enter, leave

    def __enter__(self):
        return self._enter()

    def __exit__(self, *_):
        self._leave()


def x11(args):
    from . import Session
    start = (False, False, False)
    toggles = expected_toggles(start)
    session = Session(args.glowdance, args.watcher, lights=start)

    def enter():
        s = session.__enter__()

        def play(show):
            s.click_button()
            s.watcher.wait_for_lines(1 + show * len(toggles), SHOW_TIMEOUT)
            states = [lights for _, lights in s.watcher.record()[1:]]
            check(len(states) == show * len(toggles), f"{len(states)} toggles after {show} shows")
            check_show(states[-len(toggles):], toggles, show)
            check(s.app.process.poll() is None, f"glowdance ended:\n{s.app.printed()}")

        def display_objects():
            held = client_resources(s.xvfb.display, s.app.process.pid)
            check(held is not None, "the program has no client on its X server")
            return held

        return s.app.process.pid, play, display_objects

    return soak("x11", args, lambda: _Program(enter, session.stop))


def wayland(args):
    from .wayland import Glowdance, KWinSession, lock_state
    start = (False, False)
    toggles = expected_wayland_toggles(start)
    session = KWinSession(args.tools)
    objects = WaylandObjects()

    def enter():
        session.__enter__()
        session.set_locks(start)
        app = session.glowdance(args.glowdance, WAYLAND_DEBUG="client")
        left, top, _, _ = session.wait_for_window(Glowdance.WINDOW_TITLE, active=True)
        before = len(session.lights.record())

        def play(show):
            app.check_running()
            session.click(left + Glowdance.BUTTON[0], top + Glowdance.BUTTON[1])
            def changes():
                app.check_running()
                return session.lights.record()[before:]
            wait_for(lambda: len(changes()) >= show * len(toggles), SHOW_TIMEOUT,
                     f"the toggles of show {show}")
            states = [lock_state(obj) for _, obj in changes()]
            check(len(states) == show * len(toggles), f"{len(states)} toggles after {show} shows")
            check_show(states[-len(toggles):], toggles, show)

        def display_objects():
            objects.read(app.output.name)
            return objects.counts()

        return app.process.pid, play, display_objects

    def leave():
        session.__exit__(None, None, None)

    return soak("wayland", args, lambda: _Program(enter, leave))


def wine(args):
    from .wine import WineSession
    from .wine_show import BUTTON, EVENTS_PER_SHOW, WINDOW_TITLE, check_show as check_events
    start = (False, False, False)
    session = WineSession(args.wine, args.prefix)

    def enter():
        session.__enter__()
        session.press_locks(start)
        observer = session.observer(args.observer)
        # Wine's trace of GDI objects goes with the program's output; nothing else is traced.
        default = session.env
        session.env = dict(default, WINEDEBUG="-all,trace+gdi")
        app = session.start(args.glowdance)
        session.env = default
        window = session.window(WINDOW_TITLE)
        first = observer.count()

        def play(show):
            check(app.running(), f"glowdance ended:\n{app.printed()[-4000:]}")
            session.click(window, *BUTTON)
            observer.wait_for_count(first + show * EVENTS_PER_SHOW, SHOW_TIMEOUT)
            events = observer.since(first + (show - 1) * EVENTS_PER_SHOW)
            check(len(events) == EVENTS_PER_SHOW, f"{len(events)} key events in show {show}")
            check_events(events, start)

        def display_objects():
            status, printed = session.run(args.gui_resources, "Keyboard")
            check(status == 0, f"glowdance-gui-resources ended with {status}: {printed}")
            counts = json.loads(printed)
            objects = {"windows": counts["windows"], "GDI (Wine's trace)":
                       wine_gdi_objects(app.printed())}
            for kind in ("gdi", "user"):
                if counts[kind] is not None:
                    objects[f"{kind.upper()} (GetGuiResources)"] = counts[kind]
            # Wine's own X client, in the program's process, holds the X side of its windows.
            held = client_resources(session.xvfb.display, app.process.pid)
            check(held is not None, "the program has no client on its X server")
            objects.update({f"X {kind}": count for kind, count in held.items()})
            return objects

        return app.process.pid, play, display_objects

    def leave():
        session.__exit__(None, None, None)

    return soak("wine", args, lambda: _Program(enter, leave))


# The table in the notes -----------------------------------------------------------------------

BEGIN, END = "<!-- figures: soak -->", "<!-- end of figures -->"
PLATFORM_NAMES = {"x11": "X11 (Xvfb)", "wayland": "Wayland (KWin, the real portal)",
                  "wine": "Wine"}


def table(args):
    """The figures of the soaks, one table a platform: a column a sample, a row a figure; the
    display objects that were the same at every sample share one line under the table."""
    results = {}
    for path in args.results:
        with open(path, encoding="utf-8") as result:
            result = json.load(result)
            results[result["platform"]] = result
    lines = []
    for platform in sorted(results, key=lambda name: ("x11", "wayland", "wine").index(name)):
        result = results[platform]
        samples = result["samples"]
        lines += [f"{PLATFORM_NAMES[platform]}: {result['shows']} shows in {result['seconds']} s; "
                  f"grown after the first {result['every']}: "
                  f"{'; '.join(result['grown']) or 'nothing'}.", "",
                  "| After shows | " + " | ".join(str(s["shows"]) for s in samples) + " |",
                  "|---" * (len(samples) + 1) + "|"]
        rows = [("resident memory (KiB)", [s["rss_kib"] for s in samples]),
                ("file descriptors", [s["fds"] for s in samples])]
        kinds = sorted({kind for s in samples for kind in s["display"]})
        steady = []
        for kind in kinds:
            counts = [s["display"].get(kind, 0) for s in samples]
            if len(set(counts)) > 1:
                rows.append((kind, counts))
            else:
                steady.append(f"{kind} {counts[0]}")
        lines += [f"| {name} | " + " | ".join(map(str, values)) + " |" for name, values in rows]
        lines += ["", "The same at every sample: " + ", ".join(steady) + ".", ""]
    with open(args.markdown, encoding="utf-8") as notes:
        text = notes.read()
    check(BEGIN in text, f"{args.markdown} has no {BEGIN} marker")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(args.markdown, "w", encoding="utf-8") as notes:
        notes.write(head + BEGIN + "\n" + "\n".join(lines).rstrip() + "\n" + END + tail)
    print(f"wrote the figures of {len(results)} soaks into {args.markdown}")
    return 0


def main():
    parser = argparse.ArgumentParser(prog="python3 -m harness.soak", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    platforms = parser.add_subparsers(dest="platform", required=True)
    x = platforms.add_parser("x11")
    x.add_argument("--watcher", required=True)
    w = platforms.add_parser("wayland")
    w.add_argument("--tools", required=True)
    n = platforms.add_parser("wine")
    n.add_argument("--wine", default="wine")
    n.add_argument("--observer", required=True)
    n.add_argument("--gui-resources", required=True)
    n.add_argument("--prefix", required=True)
    for platform in (x, w, n):
        platform.add_argument("--glowdance", required=True)
        platform.add_argument("--shows", type=int, default=100)
        platform.add_argument("--every", type=int, default=10)
        platform.add_argument("--json")
    t = platforms.add_parser("table")
    t.add_argument("--markdown", required=True)
    t.add_argument("results", nargs="+")
    args = parser.parse_args()
    if args.platform != "table":
        check(args.shows >= 2 * args.every > 0, "--shows must be at least twice --every")
    try:
        return {"x11": x11, "wayland": wayland, "wine": wine, "table": table}[args.platform](args)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
