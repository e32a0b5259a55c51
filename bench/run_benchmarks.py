#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark of Glowdance, each on a private Xvfb, and writes their figures.

    run_benchmarks.py --build DIR --report FILE --results FILE [--shows N] [--starts N]
                      --windows-build DIR [--wine PATH]
    run_benchmarks.py --report FILE --results FILE --tables-only

In one run: the in-process benchmarks (glowdance_bench: the keyboard operations beside one bare
round trip to the same X server, the show inside the program, the simulated keyboard); whole
shows of the real program as the light watcher records them; and start-ups of the program and
of a minimal Qt Widgets program, alternating, to their first mapped window and their peak
resident memory; and from the cross build of --windows-build, under Wine, start-ups of the
Windows program and of a minimal Win32 window, and whole shows of the Windows program as a
low-level keyboard hook sees them (bench/wine_benchmarks.py).

The raw results go to the --results file as JSON. The figures go into the report as Markdown
tables, each between the lines <!-- figures: NAME --> and <!-- end of figures --> that the
report's own text holds; the text around them is left as it is. With --tables-only the tables
are made anew from the results file, without running anything.
"""

import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

from harness import PAUSE_MS, PAUSES, Session, Xvfb, expected_toggles

import wine_benchmarks

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The show starts dark, so its first step is the first blink and its last puts all three off.
START = (False, False, False)
# Repetitions of each short benchmark, interleaved at random with those of the others, so that
# a slow moment of the machine does not fall on one benchmark alone.
REPETITIONS = 10
# Key events in one batch of X11/RaiseKeyEvent, each batch ending with one read
# (keyboard_bench.cpp).
RAISE_BATCH = 100
LOCK_KEYS = (144, 20, 145)
# The tables that the report holds places for.
TABLES = ("machine", "summary", "watched-show", "show-inside", "operations", "operations-derived",
          "startup", "windows-startup", "windows-show", "wayland", "phases")


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)


def spread(values):
    """Median, min, max, mean and standard deviation of a list of numbers."""
    return {
        "n": len(values),
        "median": statistics.median(values),
        "min": min(values),
        "max": max(values),
        "mean": statistics.fmean(values),
        "stdev": statistics.stdev(values) if len(values) > 1 else 0.0,
    }


def pairs_per_key():
    """Press/release pairs of each lock key in one show from START."""
    pairs = dict.fromkeys(LOCK_KEYS, 0)
    before = START
    for _, lights in expected_toggles(START):
        for key, was, now in zip(LOCK_KEYS, before, lights):
            pairs[key] += was != now
        before = lights
    return pairs


# ---- the machine ------------------------------------------------------------------------------

def command_output(*command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return (done.stdout + done.stderr).strip()


def package_version(name):
    return command_output("dpkg-query", "-W", "-f=${Version}", name) or "unknown"


def cmake_cache(build, key):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def machine(build, outputs):
    cpu = "unknown"
    with open("/proc/cpuinfo", encoding="utf-8") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    memory_kib = 0
    with open("/proc/meminfo", encoding="utf-8") as info:
        for line in info:
            if line.startswith("MemTotal:"):
                memory_kib = int(line.split()[1])
    system = "unknown"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release", encoding="utf-8") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
    compiler = cmake_cache(build, "CMAKE_CXX_COMPILER")
    commit = command_output("git", "-C", ROOT, "rev-parse", "--short", "HEAD") or "unknown"
    # The files that the run rewrites do not count as a change.
    dirty = command_output("git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no",
                           "--", ".", *[":!" + os.path.relpath(path, ROOT) for path in outputs])
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "usable_cores": len(os.sched_getaffinity(0)),
        "memory_gib": memory_kib / 1024 / 1024,
        "kernel": platform.release(),
        "system": system,
        "compiler": command_output(compiler, "--version").splitlines()[0] if compiler else "",
        "build_type": cmake_cache(build, "CMAKE_BUILD_TYPE"),
        "qt": package_version("libqt6core6"),
        "xvfb": package_version("xvfb"),
        "benchmark": package_version("libbenchmark-dev"),
        "wine": package_version("wine"),
        "commit": commit,
        "dirty": bool(dirty),
    }


def cross_build(windows_build):
    """The compiler and build type of the Windows cross build."""
    with open(os.path.join(windows_build, "compile_commands.json"), encoding="utf-8") as commands:
        compiler = json.load(commands)[0]["command"].split()[0]
    version = command_output(compiler, "--version").splitlines()
    if not version:
        raise RuntimeError(f"{compiler} --version says nothing")
    return {"compiler": version[0], "build_type": cmake_cache(windows_build, "CMAKE_BUILD_TYPE")}


# ---- in the process: Google Benchmark ---------------------------------------------------------

def in_process(build):
    with Xvfb() as xvfb, tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "keyboard_bench.json")
        log(f"in-process benchmarks on Xvfb {xvfb.display}")
        subprocess.run([os.path.join(build, "bench", "glowdance_bench"),
                        f"--benchmark_repetitions={REPETITIONS}",
                        "--benchmark_enable_random_interleaving=true",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       env=xvfb.env, check=True, stdout=sys.stderr, timeout=600)
        with open(out, encoding="utf-8") as raw:
            report = json.load(raw)
    figures = {}
    to_us = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    for entry in report["benchmarks"]:
        if entry.get("error_occurred"):
            continue
        name = re.sub(r"/(iterations:\d+|real_time|manual_time).*", "", entry["run_name"])
        mine = figures.setdefault(name, {"n": 0})
        if entry.get("run_type") == "iteration":
            mine["n"] += 1
        else:
            mine[entry["aggregate_name"]] = entry["real_time"] * to_us[entry["time_unit"]]
    for name, values in figures.items():
        if "median" not in values:
            raise RuntimeError(f"no median for {name}")
    return figures


# ---- whole shows as the light watcher records them --------------------------------------------

def shows(build, count):
    per_show = expected_toggles(START)
    with Session(os.path.join(build, "window", "glowdance"),
                 os.path.join(build, "watcher", "glowdance-lights"), lights=START) as s:
        log(f"{count} shows of the real program on Xvfb {s.xvfb.display}")
        for done in range(count):
            s.click_button()
            s.watcher.wait_for_lines(1 + len(per_show) * (done + 1), 60)
        record = s.watcher.record()

    changes = record[1:]
    if len(changes) != count * len(per_show):
        raise RuntimeError(f"the watcher saw {len(changes)} changes, not {count * len(per_show)}")
    lengths, intervals, shows_steps = [], [], []
    for show in range(count):
        mine = changes[show * len(per_show):(show + 1) * len(per_show)]
        steps = {}
        for (ms, lights), (pauses, wanted) in zip(mine, per_show):
            if lights != wanted:
                raise RuntimeError(f"show {show + 1}: the lights went {lights}, not {wanted}")
            steps.setdefault(pauses, ms)  # a step's time is that of its first toggle
        if sorted(steps) != list(range(1, PAUSES + 1)):
            raise RuntimeError(f"show {show + 1}: steps after pauses {sorted(steps)}")
        times = [steps[p] for p in range(1, PAUSES + 1)]
        shows_steps.append(times)
        lengths.append(times[-1] - times[0])
        intervals += [b - a for a, b in zip(times, times[1:])]
    return {"lengths_ms": lengths, "intervals_ms": intervals, "steps_ms": shows_steps}


# ---- start-up and memory ----------------------------------------------------------------------

def startups(build, count):
    probe = os.path.join(build, "bench", "glowdance-startup-probe")
    programs = {
        "glowdance": os.path.join(build, "window", "glowdance"),
        "minimal": os.path.join(build, "bench", "glowdance-minimal-qt"),
    }
    runs = {name: [] for name in programs}
    with Xvfb() as xvfb, tempfile.TemporaryDirectory() as runtime:
        log(f"{count} start-ups of each program on Xvfb {xvfb.display}")
        env = dict(xvfb.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        # Round 0 warms the file cache and is not counted. The order alternates between rounds,
        # so that neither program always follows the other.
        for round_ in range(count + 1):
            order = list(programs) if round_ % 2 == 0 else list(reversed(programs))
            for name in order:
                done = subprocess.run([probe, "--settle-ms", "500", "--", programs[name]],
                                      env=env, capture_output=True, text=True, timeout=120)
                lines = [l for l in done.stdout.splitlines() if l.startswith('{"map_ms"')]
                if done.returncode != 0 or not lines:
                    raise RuntimeError(f"{name} did not start: {done.stderr}")
                if round_ > 0:
                    runs[name].append(json.loads(lines[-1]))
    return {name: {"map_ms": [r["map_ms"] for r in values],
                   "max_rss_mib": [r["max_rss_kib"] / 1024 for r in values]}
            for name, values in runs.items()}


# ---- the Wayland backend on KWin ---------------------------------------------------------------

def wayland(build, shows_count):
    """bench/wayland_benchmarks.py's results, or why there are none. It runs on Debian's own
    Python, which has the D-Bus and GLib bindings that the sessions need."""
    log(f"the Wayland backend and {shows_count} shows on KWin")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "wayland.json")
        done = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench",
                                                                 "wayland_benchmarks.py"),
                               "--build", build, "--out", out, "--shows", str(shows_count),
                               "--repetitions", str(REPETITIONS)],
                              stdout=sys.stderr, stderr=subprocess.PIPE, text=True,
                              timeout=1800)
        if done.returncode != 0:
            return {"error": "the run on KWin failed: " + done.stderr.strip().splitlines()[-1]
                    if done.stderr.strip() else f"status {done.returncode}"}
        with open(out, encoding="utf-8") as raw:
            return json.load(raw)


def wayland_table(results):
    """The Wayland backend's figures beside their limits, or why a figure is missing."""
    if "wayland" not in results:
        return "Not in these results: the run that made them had no Wayland part."
    part = results["wayland"]
    if "error" in part:
        return f"Not measured: {part['error']}."
    bench = part["in_process_us"]
    versions = part.get("packages", {})
    rows = [("Debian's packages", ", ".join(f"{name} {version}"
                                           for name, version in versions.items()), "", "")]

    def figure(name):
        stats = bench.get(name)
        if stats is None:
            return None, "not run"
        if "error" in stats:
            return None, f"not measured: {stats['error']}"
        return stats, in_units(stats)

    if "error" in bench:
        rows.append(("In-process benchmarks", f"not measured: {bench['error']}", "", ""))
    else:
        rt, rt_text = figure("Wayland/RoundTrip")
        portal, portal_text = figure("Wayland/PortalRoundTrip")
        rows.append(("One Wayland round trip on the program's connection "
                     "(`Wayland/RoundTrip`)", rt_text, "", ""))
        rows.append(("One D-Bus round trip to the portal (`Wayland/PortalRoundTrip`)",
                     portal_text, "", ""))

        def compared(label, name, limit, limit_text):
            stats, text = figure(name)
            share = ratio(stats["median"], limit["median"]) if stats and limit else "—"
            rows.append((label, text, limit_text, share))

        compared("`KeysPressed` get (`Wayland/KeysPressed`)", "Wayland/KeysPressed", rt,
                 "one Wayland round trip")
        compared("`KeyPressed` get of one key (`Wayland/KeyPressed`)", "Wayland/KeyPressed", rt,
                 "one Wayland round trip")
        names = {144: "Num Lock", 20: "Caps Lock", 145: "Scroll Lock"}
        for key in LOCK_KEYS:
            compared(f"`RaiseKeyEvent`, {names[key]}, until the call returns",
                     f"Wayland/RaiseKeyEventCall/key:{key}", portal, "one portal round trip")
        for key in LOCK_KEYS[:2]:
            compared(f"`RaiseKeyEvent`, {names[key]}, until KWin has turned the lock and told "
                     "the window", f"Wayland/RaiseKeyEvent/key:{key}", portal,
                     "one portal round trip")
    show = part["shows"]
    ideal_length = (PAUSES - 1) * PAUSE_MS
    if "error" in show:
        rows.append(("Show, first blink to restore, as KWin's keystate reports it",
                     f"not measured: {show['error']}", f"{ideal_length:,} ms", "—"))
    else:
        lengths, intervals = spread(show["lengths_ms"]), spread(show["intervals_ms"])
        rows.append((f"Show, first blink to restore, as KWin's keystate reports it, "
                     f"{lengths['n']} shows", ranged(lengths, 0, " ms"),
                     f"{ideal_length:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
                     ratio(lengths["median"], ideal_length)))
        rows.append(("One step interval of that show", f"{ranged(intervals, 1, ' ms')}, mean "
                     f"{fmt(intervals['mean'], 2)} ms", f"{PAUSE_MS} ms",
                     f"{ratio(intervals['mean'], PAUSE_MS)} (mean)"))
    return table(["Figure", "Measured", "Limit", "Ratio"], rows)


# ---- the tables -------------------------------------------------------------------------------

def fmt(value, digits=1):
    return f"{value:,.{digits}f}"


def ranged(stats, digits=1, unit=""):
    """The median with the lowest and the highest in brackets."""
    return (f"{fmt(stats['median'], digits)}{unit} "
            f"({fmt(stats['min'], digits)}–{fmt(stats['max'], digits)})")


def ratio(value, limit):
    return f"{value / limit:.3f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


class Figures:
    """The in-process figures by benchmark name, in µs; a name the run lacks is an error that
    names it, so that a renamed benchmark cannot drop its rows unnoticed."""

    def __init__(self, in_process_us):
        self.raw = in_process_us

    def __getitem__(self, name):
        if name not in self.raw:
            raise RuntimeError(f"the results hold no benchmark {name}")
        return self.raw[name]

    def median(self, name):
        return self[name]["median"]

    def scaled(self, name, factor):
        return {k: v * factor if k != "n" else v for k, v in self[name].items()}


def in_units(stats):
    """A benchmark's figure in the unit that suits its size."""
    median = stats["median"]
    if median < 1:
        return ranged({k: v * 1000 for k, v in stats.items()}, 0, " ns")
    if median >= 1000:
        return ranged({k: v / 1000 for k, v in stats.items()}, 1, " ms")
    return ranged(stats, 1, " µs")


def tables(results):
    """The report's tables by name, made from the raw results alone."""
    info, show, starts, phases = (results["machine"], results["shows"], results["startups"],
                                  results["phases_s"])
    windows = results["windows"]
    bench = Figures(results["in_process_us"])
    pairs = pairs_per_key()
    events = 2 * sum(pairs.values())
    rt = bench.median("X11/RoundTrip")
    show_ms = bench.scaled("X11/Show", 1e-3)
    pause_ms = bench.scaled("X11/Pause", 1e-3)
    nopause_ms = bench.scaled("X11/ShowWithoutPauses", 1e-3)
    late_us = pause_ms["median"] * 1000 - PAUSE_MS * 1000
    ideal_length = (PAUSES - 1) * PAUSE_MS
    ideal_show = PAUSES * PAUSE_MS

    def mix(benchmark):
        return sum(bench.median(f"{benchmark}/key:{k}") * n for k, n in pairs.items()) / sum(
            pairs.values())

    mix_us, mix_call_us = mix("X11/RaiseKeyEvent"), mix("X11/RaiseKeyEventCall")
    lengths, intervals = spread(show["lengths_ms"]), spread(show["intervals_ms"])
    deviations = [abs(i - PAUSE_MS) for i in show["intervals_ms"]]
    g_map, m_map = spread(starts["glowdance"]["map_ms"]), spread(starts["minimal"]["map_ms"])
    g_rss, m_rss = (spread(starts["glowdance"]["max_rss_mib"]),
                    spread(starts["minimal"]["max_rss_mib"]))

    def us(name):
        return ranged(bench[name], 1, " µs")

    key_names = {144: "Num Lock", 20: "Caps Lock", 145: "Scroll Lock"}

    out = {}
    commit = info["commit"] + (" with uncommitted changes" if info["dirty"] else "")
    out["machine"] = table(["", "This run"], [
        ("CPU", f"{info['cpu']}, {info['cores']} cores ({info['usable_cores']} usable by the run)"),
        ("Memory", f"{fmt(info['memory_gib'])} GiB"),
        ("System", f"{info['system']}, Linux {info['kernel']}"),
        ("Compiler", f"{info['compiler']}, {info['build_type']} build"),
        ("Debian's packages", f"Qt {info['qt']}, Xvfb {info['xvfb']}, "
                              f"Google Benchmark {info['benchmark']}, Wine {info['wine']}"),
        ("Windows cross build", f"{windows['compiler']}, {windows['build_type']} build"),
        ("Run", f"{info['started']} UTC, commit {commit}, {fmt(info['seconds'] / 60)} minutes"),
        ("Load average (1, 5, 15 minutes)",
         f"{info['load_before']} before, {info['load_after']} after"),
    ])

    summary = [
        ("Show, first blink to restore, as the light watcher sees it", ranged(lengths, 0, " ms"),
         f"{ideal_length:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
         ratio(lengths["median"], ideal_length)),
        ("One step interval of the show, as the light watcher sees it",
         f"{ranged(intervals, 0, ' ms')}, mean {fmt(intervals['mean'], 3)} ms",
         f"{PAUSE_MS} ms", f"{ratio(intervals['mean'], PAUSE_MS)} (mean)"),
        ("Whole show inside the program (`LockLightShow::Run`, X11 backend)",
         ranged(show_ms, 1, " ms"), f"{ideal_show:,} ms ({PAUSES} × {PAUSE_MS} ms)",
         ratio(show_ms["median"], ideal_show)),
        ("One pause of the show (the X11 backend's `Sleep` of 200 ms)",
         ranged(pause_ms, 3, " ms"), f"{PAUSE_MS} ms", ratio(pause_ms["median"], PAUSE_MS)),
        ("`KeysPressed` get, X11 backend", us("X11/KeysPressed"),
         f"one round trip, {fmt(rt)} µs", ratio(bench.median("X11/KeysPressed"), rt)),
        ("`KeyPressed` get of one key without `KeyList`, X11 backend", us("X11/KeyPressed"),
         "one round trip", ratio(bench.median("X11/KeyPressed"), rt)),
    ]
    for key in LOCK_KEYS:
        summary.append((f"`RaiseKeyEvent`, {key_names[key]}, X11 backend, until the server has "
                        "handled it", us(f"X11/RaiseKeyEvent/key:{key}"), "one round trip",
                        ratio(bench.median(f"X11/RaiseKeyEvent/key:{key}"), rt)))
    summary += [
        ("`RaiseKeyEvent` in the show's mix of keys, X11 backend, until the server has handled "
         "it", f"{fmt(mix_us)} µs", "one round trip", ratio(mix_us, rt)),
        ("Start-up of `glowdance` to its first mapped window", ranged(g_map, 1, " ms"),
         f"minimal Qt program, {ranged(m_map, 1, ' ms')}",
         ratio(g_map["median"], m_map["median"])),
        ("Peak resident memory of `glowdance`", ranged(g_rss, 1, " MiB"),
         f"minimal Qt program, {ranged(m_rss, 1, ' MiB')}",
         ratio(g_rss["median"], m_rss["median"])),
    ]
    w_map = spread(windows["startups_ms"]["glowdance"])
    w_min = spread(windows["startups_ms"]["minimal"])
    w_lengths = spread(windows["shows"]["lengths_ms"])
    w_intervals = spread(windows["shows"]["intervals_ms"])
    summary += [
        ("Start-up of `glowdance.exe` under Wine to its first mapped window",
         ranged(w_map, 1, " ms"), f"minimal Win32 window under Wine, {ranged(w_min, 1, ' ms')}",
         ratio(w_map["median"], w_min["median"])),
        ("Show of `glowdance.exe` under Wine, first blink to restore, as a low-level keyboard "
         "hook sees it", ranged(w_lengths, 1, " ms"),
         f"{ideal_length:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
         ratio(w_lengths["median"], ideal_length)),
        ("One step interval of the show under Wine, as the hook sees it",
         f"{ranged(w_intervals, 1, ' ms')}, mean {fmt(w_intervals['mean'], 2)} ms",
         f"{PAUSE_MS} ms", f"{ratio(w_intervals['mean'], PAUSE_MS)} (mean)"),
    ]
    out["summary"] = table(["Figure", "Measured", "Limit", "Ratio"], summary)

    out["watched-show"] = table(["Figure", "This run"], [
        ("Shows", len(show["lengths_ms"])),
        ("Their lengths, first blink to restore",
         ", ".join(f"{v:,}" for v in show["lengths_ms"]) + " ms"),
        (f"The median length beyond {ideal_length:,} ms",
         f"{fmt(lengths['median'] - ideal_length, 0)} ms, "
         f"{fmt((lengths['median'] - ideal_length) / (PAUSES - 1) * 1000, 0)} µs a step"),
        ("Step intervals", intervals["n"]),
        ("Their median, mean and standard deviation",
         f"{fmt(intervals['median'], 0)} ms, {fmt(intervals['mean'], 2)} ms, "
         f"{fmt(intervals['stdev'], 2)} ms"),
        ("The shortest and the longest", f"{fmt(intervals['min'], 0)} ms, "
                                         f"{fmt(intervals['max'], 0)} ms"),
        (f"Within 1 ms of {PAUSE_MS} ms", f"{sum(d <= 1 for d in deviations)} of {intervals['n']}"),
        (f"The farthest from {PAUSE_MS} ms",
         f"{fmt(max(deviations), 0)} ms ({ratio(max(deviations), PAUSE_MS)} of a pause)"),
    ])

    beyond_ms = show_ms["median"] - ideal_show
    late_ms = PAUSES * late_us / 1000
    calls_ms = (events * mix_us + 3 * bench.median("X11/KeyPressed")) / 1000
    out["show-inside"] = table(["Figure", "This run"], [
        (f"Whole show (`X11/Show`), {show_ms['n']} shows", ranged(show_ms, 1, " ms")),
        (f"Beyond its {PAUSES} pauses of {PAUSE_MS} ms (median)", f"{fmt(beyond_ms, 1)} ms"),
        (f"One pause (`X11/Pause`), {pause_ms['n']} repetitions of 5 pauses",
         f"{ranged(pause_ms, 3, ' ms')}, {fmt(late_us, 0)} µs late (median)"),
        (f"Late wake-ups over {PAUSES} pauses", f"{fmt(late_ms, 1)} ms"),
        (f"The show without its pauses (`X11/ShowWithoutPauses`), {nopause_ms['n']} repetitions",
         ranged(nopause_ms, 2, " ms")),
        (f"The show's calls timed one by one: {events} key events of the show's mix until "
         "handled and three `KeyPressed` reads", f"{fmt(calls_ms, 2)} ms"),
        ("Beyond the pauses and not explained by the late wake-ups and the show without pauses",
         f"{fmt(beyond_ms - late_ms - nopause_ms['median'], 1)} ms"),
        (f"Whole show on the simulated keyboard (`Simulated/Show`), "
         f"{bench['Simulated/Show']['n']} repetitions", us("Simulated/Show")),
    ])

    # The pause and the shows last thousands of round trips: a share of one says nothing there.
    not_operations = ("X11/Pause", "X11/Show", "X11/ShowWithoutPauses")
    operations = []
    for name in sorted(bench.raw, key=lambda n: (not n.startswith("X11/"), n)):
        stats = bench[name]
        compared = name.startswith("X11/") and name not in not_operations
        share = ratio(stats["median"], rt) if compared else "—"
        operations.append((f"`{name}`", stats["n"], in_units(stats), share))
    out["operations"] = table(["Benchmark", "Repetitions", "Median (lowest–highest)",
                               "Of one round trip"], operations)

    one_by_one = bench.median("X11/ScrollLockQuestions/together:0")
    together = bench.median("X11/ScrollLockQuestions/together:1")
    out["operations-derived"] = table(["Figure", "This run"], [
        ("`RaiseKeyEvent` in the show's mix (" + ", ".join(
            f"{n} pairs of {key_names[k]}" for k, n in pairs.items()) + "), until handled",
         f"{fmt(mix_us)} µs"),
        ("The same, until the call returns", f"{fmt(mix_call_us)} µs"),
        ("`X11/KeysPressed` over `X11/TableRequests`",
         ratio(bench.median("X11/KeysPressed"), bench.median("X11/TableRequests"))),
        (f"A read's share of one event in a batch of {RAISE_BATCH} (`X11/KeysPressed` / "
         f"{RAISE_BATCH})", f"{fmt(bench.median('X11/KeysPressed') / RAISE_BATCH, 2)} µs"),
        ("`X11/ScrollLockQuestions`: one after the other less together",
         f"{fmt(one_by_one - together)} µs a press of Scroll Lock, "
         f"{fmt(pairs[145] * (one_by_one - together) / 1000, 2)} ms over the {pairs[145]} "
         "presses of a show"),
    ])

    out["wayland"] = wayland_table(results)

    out["startup"] = table(["Program", "Starts", "To its first mapped window",
                            "Peak resident memory"], [
        ("`glowdance`", g_map["n"], ranged(g_map, 1, " ms"), ranged(g_rss, 1, " MiB")),
        ("`glowdance-minimal-qt`", m_map["n"], ranged(m_map, 1, " ms"),
         ranged(m_rss, 1, " MiB")),
        ("`glowdance` over the minimal program (medians)", "",
         ratio(g_map["median"], m_map["median"]), ratio(g_rss["median"], m_rss["median"])),
    ])

    out["windows-startup"] = table(["Program under Wine", "Starts", "To its first mapped window"], [
        ("`glowdance.exe`", w_map["n"], ranged(w_map, 1, " ms")),
        ("`glowdance-minimal-win32.exe`", w_min["n"], ranged(w_min, 1, " ms")),
        ("`glowdance.exe` over the minimal window (medians)", "",
         ratio(w_map["median"], w_min["median"])),
    ])
    w_deviations = [abs(i - PAUSE_MS) for i in windows["shows"]["intervals_ms"]]
    watched_step_ms = (lengths["median"] - ideal_length) / (PAUSES - 1)
    out["windows-show"] = table(["Figure", "This run"], [
        ("Shows", w_lengths["n"]),
        ("Their lengths, first blink to restore",
         ", ".join(fmt(v, 1) for v in windows["shows"]["lengths_ms"]) + " ms"),
        (f"The median length beyond {ideal_length:,} ms",
         f"{fmt(w_lengths['median'] - ideal_length, 1)} ms, "
         f"{fmt((w_lengths['median'] - ideal_length) / (PAUSES - 1), 2)} ms a step "
         f"(the Linux program's show as the light watcher sees it: {fmt(watched_step_ms, 2)} ms "
         "a step)"),
        ("Step intervals", w_intervals["n"]),
        ("Their median, mean and standard deviation",
         f"{fmt(w_intervals['median'], 2)} ms, {fmt(w_intervals['mean'], 2)} ms, "
         f"{fmt(w_intervals['stdev'], 2)} ms"),
        ("The shortest and the longest", f"{fmt(w_intervals['min'], 2)} ms, "
                                         f"{fmt(w_intervals['max'], 2)} ms"),
        (f"Within 5 ms of {PAUSE_MS} ms",
         f"{sum(d <= 5 for d in w_deviations)} of {w_intervals['n']}"),
    ])

    total = sum(phases.values())
    out["phases"] = table(["Part of the run", "Seconds", "Share"], [
        ("In-process benchmarks", fmt(phases["in_process"], 0),
         f"{fmt(phases['in_process'] / total * 100, 0)} %"),
        (f"… of which the {show_ms['n']} shows inside the program",
         fmt(show_ms["n"] * show_ms["mean"] / 1000, 0), ""),
        (f"{len(show['lengths_ms'])} shows of the real program", fmt(phases["shows"], 0),
         f"{fmt(phases['shows'] / total * 100, 0)} %"),
        (f"{g_map['n']} start-ups of each program", fmt(phases["startups"], 0),
         f"{fmt(phases['startups'] / total * 100, 0)} %"),
        (f"The Windows program under Wine: {w_map['n']} start-ups of each program and "
         f"{w_lengths['n']} shows", fmt(phases["windows"], 0),
         f"{fmt(phases['windows'] / total * 100, 0)} %"),
    ] + ([("The Wayland backend and its shows on KWin", fmt(phases["wayland"], 0),
           f"{fmt(phases['wayland'] / total * 100, 0)} %")] if "wayland" in phases else []))
    return out


BLOCK = re.compile(r"(<!-- figures: ([\w-]+) -->\n)(.*?)(<!-- end of figures -->)", re.S)


def report_text(report_path):
    """The report, once it is known to hold one place for each table and no other."""
    with open(report_path, encoding="utf-8") as report:
        text = report.read()
    places = [match.group(2) for match in BLOCK.finditer(text)]
    if sorted(places) != sorted(TABLES):
        raise RuntimeError(f"{report_path} has places for the tables {sorted(places)}, "
                           f"not for {sorted(TABLES)}")
    return text


def fill(report_path, figures):
    """Puts each table between its marks in the report."""
    text = BLOCK.sub(lambda m: m.group(1) + figures[m.group(2)] + "\n" + m.group(4),
                     report_text(report_path))
    with open(report_path, "w", encoding="utf-8") as report:
        report.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build")
    parser.add_argument("--report", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--tables-only", action="store_true")
    parser.add_argument("--shows", type=int, default=5)
    parser.add_argument("--starts", type=int, default=15)
    parser.add_argument("--windows-build", help="the cross build of the Windows program")
    parser.add_argument("--wine", default="wine")
    args = parser.parse_args()
    if args.tables_only:
        with open(args.results, encoding="utf-8") as raw:
            fill(args.report, tables(json.load(raw)))
        log(f"wrote the tables of {args.results} into {args.report}")
        return
    if not (args.build and args.windows_build):
        parser.error("a run needs --build and --windows-build")
    build = os.path.abspath(args.build)
    windows_build = os.path.abspath(args.windows_build)
    # Before the run, which takes minutes.
    report_text(args.report)
    windows_info = cross_build(windows_build)

    began = time.monotonic()
    info = machine(build, [args.report, args.results])
    info["started"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    info["load_before"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    phases = {}
    mark = time.monotonic()
    bench = in_process(build)
    phases["in_process"] = time.monotonic() - mark
    mark = time.monotonic()
    show = shows(build, args.shows)
    phases["shows"] = time.monotonic() - mark
    mark = time.monotonic()
    starts = startups(build, args.starts)
    phases["startups"] = time.monotonic() - mark
    mark = time.monotonic()
    windows = dict(wine_benchmarks.run(
        os.path.join(build, "bench", "glowdance-startup-probe"), args.wine, windows_build,
        os.path.join(windows_build, "wine-prefix"), args.shows, args.starts, log),
        **windows_info)
    phases["windows"] = time.monotonic() - mark
    mark = time.monotonic()
    wayland_part = wayland(build, args.shows)
    phases["wayland"] = time.monotonic() - mark
    info["load_after"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    info["seconds"] = time.monotonic() - began

    results = {"machine": info, "in_process_us": bench, "shows": show, "startups": starts,
               "windows": windows, "wayland": wayland_part, "phases_s": phases}
    figures = tables(results)  # before anything is written: a table that fails writes nothing
    with open(args.results, "w", encoding="utf-8") as raw:
        json.dump(results, raw, indent=1)
        raw.write("\n")
    fill(args.report, figures)
    log(f"wrote {args.results} and the tables in {args.report}")


if __name__ == "__main__":
    main()
