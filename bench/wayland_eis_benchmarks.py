#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Wayland backend's key events over the portal's EIS connection beside those through one
D-Bus call each, on compositors whose portal hands EIS connections out (RemoteDesktop version 2,
Debian 13): glowdance_wayland_bench on

    kwin-eis      KWin with the real portal and KDE's backend, which hands them out; the question
                  that Plasma 6's portal asks is answered as a person would;
    mutter-eis    mutter with the real portal frontend and the tests' backend, which hands out
                  mutter's own;
    mutter-dbus   the same backend handing out none, so that every key event is one D-Bus call
                  through the portal to mutter.

Each run tells which way its key events went, from the portal's calls that the session bus saw.

    wayland_eis_benchmarks.py --build DIR --out FILE [--repetitions N] [--doc FILE]

Writes one JSON object, {"packages": {...}, RUN: {"in_process_us": {...}, "portal_calls":
{...}}}, a run that could not be measured holding {"error": why}; with --doc, puts its table
into that Markdown file between "<!-- figures: wayland-eis -->" and "<!-- end of figures -->".
Needs Debian's /usr/bin/python3 and a build made with libei.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from harness.wayland import KEY_ENTER, KWinSession, MutterSession

from measuring import benchmark_figures, log, package_version

# Two runs of the benchmark program, each in a session of its own: the key events until they
# return and the shows, then the key events until the compositor has turned the lock, which
# mutter 48.7's input thread did not survive over EIS on this machine (see docs/benchmarks.md).
GROUPS = (r"Wayland/(RoundTrip|PortalRoundTrip|RaiseKeyEventCall|Pause|ShowSpan)",
          r"Wayland/RaiseKeyEvent/")
KDE_QUESTION = "Remote control requested"
ANSWER_AGAIN_S = 2
SHOW_SPAN_LIMIT_MS = 6200
RUNS = ("kwin-eis", "mutter-eis", "mutter-dbus")
PACKAGES = ("kwin-wayland", "mutter", "xdg-desktop-portal", "xdg-desktop-portal-kde", "libei1")


def tools(build):
    folder = os.path.join(build, "tests", "harness", "wayland_tools")
    if not os.path.exists(os.path.join(folder, "kwin-keystate-lights")):
        raise RuntimeError(f"{build} has no kwin-keystate-lights")
    return folder


def answer_kde_question(session, state):
    """Enter on KDE's question whenever it is the active window, again after a while."""
    session.windows()
    if session.active_window == KDE_QUESTION and (
            state.get("at") is None or time.monotonic() - state["at"] > ANSWER_AGAIN_S):
        session.press(KEY_ENTER)
        state["at"] = time.monotonic()


def in_process(session, build, repetitions, measured, while_running=None):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "wayland_bench.json")
        env = dict(session.program_env(), QT_QPA_PLATFORM="wayland")
        bench = subprocess.Popen([os.path.join(build, "bench", "glowdance_wayland_bench"),
                                  f"--benchmark_filter={measured}",
                                  f"--benchmark_repetitions={repetitions}",
                                  f"--benchmark_out={out}", "--benchmark_out_format=json"],
                                 env=env, stdout=sys.stderr, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 900
        while bench.poll() is None and time.monotonic() < deadline:
            if while_running:
                while_running()
            try:
                bench.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
        if bench.poll() is None:
            bench.kill()
        _, errors = bench.communicate()
        if bench.returncode != 0 or not os.path.exists(out):
            raise RuntimeError(f"glowdance_wayland_bench failed: {errors.strip()}")
        with open(out, encoding="utf-8") as raw:
            report = json.load(raw)
        figures = benchmark_figures(report)
        # The shows' split: their key events, in ms a show (medians).
        for entry in report["benchmarks"]:
            if (entry["run_name"].startswith("Wayland/ShowSpan") and
                    entry.get("aggregate_name") == "median" and "Wayland/ShowSpan" in figures):
                for counter in ("events_ms", "first_events_ms"):
                    if counter in entry:
                        figures["Wayland/ShowSpan"][counter] = entry[counter]
        return figures


def measure(session, build, repetitions, measured, while_running=None):
    session.watch_portal_calls()
    try:
        figures = in_process(session, build, repetitions, measured, while_running)
    except RuntimeError as error:
        return {"error": str(error)}
    calls = session.portal_calls()
    return {"in_process_us": figures,
            "portal_calls": {name: calls.count(name)
                             for name in ("ConnectToEIS", "NotifyKeyboardKeycode")}}


def merged(parts):
    """One run's figures from the runs of its groups; the first group's calls, which include
    the shows', tell the way."""
    whole = {"in_process_us": {}, "groups": parts}
    for part in parts:
        if "error" in part:
            continue
        whole["in_process_us"].update(part["in_process_us"])
        whole.setdefault("portal_calls", part["portal_calls"])
    if "portal_calls" not in whole:
        return {"error": "; ".join(part["error"] for part in parts)}
    return whole


# ---- the table --------------------------------------------------------------------------------

def number(value, digits):
    return f"{value:,.{digits}f}"


def figure(run, name, scale=1.0, digits=1, unit="µs"):
    """'median (lowest–highest) unit' of one benchmark of a run, or why there is none."""
    if "error" in run:
        return "not measured"
    entry = run["in_process_us"].get(name)
    if entry is None or "error" in entry or "median" not in entry:
        return "not measured" + (f": {entry['error']}" if entry and "error" in entry else "")
    return (f"{number(entry['median'] * scale, digits)} {unit} "
            f"({number(entry['min'] * scale, digits)}–{number(entry['max'] * scale, digits)})")


def ratio(run, name, floor_name=None, floor=None):
    if "error" in run:
        return ""
    entry = run["in_process_us"].get(name, {})
    base = floor if floor is not None else run["in_process_us"].get(floor_name, {}).get("median")
    if "median" not in entry or not base:
        return ""
    return f"{entry['median'] / base:.3f}"


def path(run):
    if "error" in run:
        return run["error"]
    calls = run["portal_calls"]
    return (f"{calls['ConnectToEIS']} ConnectToEIS, "
            f"{calls['NotifyKeyboardKeycode']:,} NotifyKeyboardKeycode")


def table(results):
    runs = [results.get(name, {"error": "not run"}) for name in RUNS]
    head = ("| Figure | KWin, EIS | Ratio | mutter, EIS | Ratio | mutter, D-Bus | Ratio |\n"
            "|---|---|---|---|---|---|---|\n")
    rows = []

    def row(label, name, floor_name=None, floor=None, **shown):
        cells = []
        for run in runs:
            cells += [figure(run, name, **shown), ratio(run, name, floor_name, floor)]
        rows.append(f"| {label} | " + " | ".join(cells) + " |")

    rows.append("| The portal's calls seen on the bus | " +
                " | ".join(f"{path(run)} | " for run in runs) + " |")
    row("One Wayland round trip (`Wayland/RoundTrip`)", "Wayland/RoundTrip")
    row("One D-Bus round trip to the portal (`Wayland/PortalRoundTrip`)",
        "Wayland/PortalRoundTrip")
    for key, label in (("144", "Num Lock"), ("20", "Caps Lock")):
        row(f"`RaiseKeyEvent`, {label}, until the call returns (the compositor has it over EIS), "
            "of one Wayland round trip", f"Wayland/RaiseKeyEventCall/key:{key}",
            "Wayland/RoundTrip")
        row(f"`RaiseKeyEvent`, {label}, until the compositor has turned the lock and told the "
            "window, of one Wayland round trip", f"Wayland/RaiseKeyEvent/key:{key}",
            "Wayland/RoundTrip")
    row("One pause of the show (the backend's `Sleep` of 200 ms, `Wayland/Pause`)",
        "Wayland/Pause", floor=200 * 1000, scale=0.001, digits=3, unit="ms")
    row("Show, first blink to restore, as its key events return (`Wayland/ShowSpan`), of "
        "6,200 ms", "Wayland/ShowSpan", floor=SHOW_SPAN_LIMIT_MS * 1000, scale=0.001, digits=1,
        unit="ms")
    for counter, label in (
            ("events_ms", "The show's key events between the first blink and the restore, "
                          "in all (ms a show, median)"),
            ("first_events_ms", "… of which the first key event of each step, the one after "
                                "a pause")):
        cells = []
        for run in runs:
            span = {} if "error" in run else run["in_process_us"].get("Wayland/ShowSpan", {})
            cells += [f"{span[counter]:.1f} ms" if counter in span else "not measured", ""]
        rows.append(f"| {label} | " + " | ".join(cells) + " |")
    packages = ", ".join(f"{name} {version}" for name, version in results["packages"].items()
                         if version)
    return f"Debian's packages: {packages}.\n\n" + head + "\n".join(rows) + "\n"


def put_table(doc, text):
    with open(doc, encoding="utf-8") as file:
        whole = file.read()
    marked = re.compile(r"(<!-- figures: wayland-eis -->\n).*?(<!-- end of figures -->)", re.S)
    if not marked.search(whole):
        raise RuntimeError(f"{doc} has no place for the figures of wayland-eis")
    with open(doc, "w", encoding="utf-8") as file:
        file.write(marked.sub(lambda m: m.group(1) + text + m.group(2), whole))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--doc")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    folder = tools(build)
    results = {"packages": {name: package_version(name) for name in PACKAGES}}
    began = time.monotonic()
    parts = []
    for measured in GROUPS:
        with KWinSession(folder) as session:
            log(f"the key events over EIS on KWin: {measured}")
            state = {}
            parts.append(measure(session, build, args.repetitions, measured,
                                 lambda: answer_kde_question(session, state)))
    results["kwin-eis"] = merged(parts)
    for name, eis in (("mutter-eis", True), ("mutter-dbus", False)):
        parts = []
        for measured in GROUPS:
            with MutterSession(folder, eis=eis) as session:
                log(f"the key events {'over EIS' if eis else 'through D-Bus'} on mutter: "
                    f"{measured}")
                parts.append(measure(session, build, args.repetitions, measured))
        results[name] = merged(parts)
    results["seconds"] = time.monotonic() - began
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump(results, out, indent=1)
        out.write("\n")
    if args.doc:
        put_table(args.doc, table(results))


if __name__ == "__main__":
    main()
