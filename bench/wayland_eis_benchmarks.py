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

    wayland_eis_benchmarks.py --build DIR --results FILE --report FILE [--repetitions N]

Puts one JSON object, {"packages": {...}, RUN: {"in_process_us": {...}, "portal_calls":
{...}}}, a run that could not be measured holding {"error": why}, into the results file of
bench/run_benchmarks.py as "wayland_eis" of this release's results, beside a whole run of it,
and makes the report's tables anew (this one between "<!-- figures: wayland-eis -->" and
"<!-- end of figures -->"). Needs Debian's /usr/bin/python3 and a build made with libei.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from harness.wayland import KEY_ENTER, KWinSession, MutterSession

from measuring import benchmark_figures, log, package_version, system_release
from report_tables import report_text
from run_benchmarks import kept_releases, write_results

# Three runs of the benchmark program, each in a session of its own: the key events until they
# return; the shows, after which KWin 6.3 had lost some of the lock toggles pressed as fast as they
# go (see docs/robustness.md); then the key events until the compositor has turned the lock, which
# mutter 48.7's input thread did not survive over EIS on this machine (see docs/benchmarks.md).
GROUPS = (r"Wayland/(RoundTrip|PortalRoundTrip|RaiseKeyEventCall|Pause)",
          r"Wayland/ShowSpan",
          r"Wayland/RaiseKeyEvent/")
KDE_QUESTION = "Remote control requested"
ANSWER_AGAIN_S = 2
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
    """One run's figures from the runs of its groups; the portal's calls of them all tell the
    way."""
    whole = {"in_process_us": {}, "groups": parts}
    for part in parts:
        if "error" in part:
            continue
        whole["in_process_us"].update(part["in_process_us"])
        calls = whole.setdefault("portal_calls", {})
        for name, count in part["portal_calls"].items():
            calls[name] = calls.get(name, 0) + count
    if "portal_calls" not in whole:
        return {"error": "; ".join(part["error"] for part in parts)}
    return whole


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--repetitions", type=int, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    folder = tools(build)
    # Before the run, which takes minutes.
    report_text(args.report)
    release = system_release()[1]
    if release not in kept_releases(args.results):
        raise RuntimeError(f"{args.results} has no whole run of Debian {release} to put the key "
                           "events over EIS beside")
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
    releases = kept_releases(args.results)
    releases[release]["wayland_eis"] = results
    write_results(args.results, args.report, releases)
    log(f"wrote the key events over EIS into {args.results} and the tables in {args.report}")


if __name__ == "__main__":
    main()
