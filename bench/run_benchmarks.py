#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark of Glowdance, each on a private Xvfb, and writes the report.

    run_benchmarks.py --build DIR --report FILE [--shows N] [--starts N] [--results DIR]
                      [--windows-build DIR --wine PATH]

In one run: the in-process benchmarks (glowdance_bench: the keyboard operations beside one bare
round trip to the same X server, the show inside the program, the simulated keyboard); whole
shows of the real program as the light watcher records them; and start-ups of the program and
of a minimal Qt Widgets program, alternating, to their first mapped window and their peak
resident memory. With --windows-build, a cross build of the Windows program: its start-ups and
those of a minimal Win32 window under Wine, and its shows as a low-level keyboard hook sees them
(bench/wine_benchmarks.py). The raw results go to DIR (default BUILD/results) as JSON.
"""

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from xdisplay import Glowdance, Watcher, Xvfb, expected_toggles  # noqa: E402

import wine_benchmarks  # noqa: E402

PAUSE_MS = 200
PAUSES = 32
# The show starts dark, so its first step is the first blink and its last puts all three off.
START = (False, False, False)
# Repetitions of each short benchmark, interleaved at random with those of the others, so that
# a slow moment of the machine does not fall on one benchmark alone.
REPETITIONS = 10
# The commit whose report holds the figures of the X11 backend from before it was made faster.
BEFORE_FASTER = "af52f36"
# A figure whose ratio to its limit lies above this is called far from its limit.
FAR = 1.5
# Key events in one batch of X11/RaiseKeyEvent, each batch ending with one read (keyboard_bench.cpp).
RAISE_BATCH = 100
# Press/release pairs per key in one show: Num Lock 26, Caps Lock 24, Scroll Lock 24.
PAIRS = {144: 26, 20: 24, 145: 24}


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


def machine(build):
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
    # The report itself is what the run rewrites: it does not count as a change.
    dirty = command_output("git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no",
                           "--", ".", ":!docs/benchmarks.md")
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
        "commit": commit,
        "dirty": bool(dirty),
    }


# ---- in the process: Google Benchmark ---------------------------------------------------------

def in_process(build, results):
    out = os.path.join(results, "keyboard_bench.json")
    with Xvfb() as xvfb:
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
        name = entry["run_name"].split("/iterations:")[0].split("/real_time")[0].split("/manual_time")[0]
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
    with Xvfb() as xvfb:
        log(f"{count} shows of the real program on Xvfb {xvfb.display}")
        xvfb.set_lights(START)
        watcher = Watcher(os.path.join(build, "watcher", "glowdance-lights"), xvfb.display,
                          xvfb.env)
        app = Glowdance(os.path.join(build, "window", "glowdance"), xvfb.env)
        try:
            window = xvfb.wait_for_window(Glowdance.WINDOW_TITLE)
            for done in range(count):
                xvfb.click(window, *Glowdance.BUTTON)
                watcher.wait_for_lines(1 + len(per_show) * (done + 1), 60)
            record = watcher.record()
        finally:
            app.stop()
            watcher.stop()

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


# ---- the report -------------------------------------------------------------------------------

def fmt(value, digits=1):
    return f"{value:,.{digits}f}"


def ranged(stats, digits=1, unit=""):
    return (f"{fmt(stats['median'], digits)}{unit} "
            f"({fmt(stats['min'], digits)}–{fmt(stats['max'], digits)})")


def ratio(value, limit):
    return f"{value / limit:.3f}"


def reflow(text, width=100):
    """Wraps the paragraphs and list items of a Markdown text; headings, tables and code stay."""
    out, words, prefix, fence = [], [], "", False

    def flush():
        nonlocal words
        if words:
            out.append(textwrap.fill(" ".join(words), width, initial_indent=prefix,
                                     subsequent_indent=" " * len(prefix),
                                     break_long_words=False, break_on_hyphens=False))
        words = []

    for line in text.split("\n"):
        if line.startswith("```"):
            flush()
            fence = not fence
            out.append(line)
        elif fence or line.startswith(("|", "#")) or not line.strip():
            flush()
            out.append(line)
        elif line.startswith("- "):
            flush()
            prefix, words = "- ", line[2:].split()
        else:
            if not words:
                prefix = ""
            words += line.split()
    flush()
    return "\n".join(out)


def far_list(ratios):
    """The figures whose ratio lies above FAR, as text."""
    far = [f"{name} ({value:.3f})" for name, value in ratios if value > FAR]
    return "; ".join(far) if far else "none"


def faster(bench, rt, ratios):
    """What was changed to make a figure faster, and what this run says it gained."""
    one_by_one = bench["X11/ScrollLockQuestions/together:0"]["median"]
    together = bench["X11/ScrollLockQuestions/together:1"]["median"]
    scroll = bench["X11/RaiseKeyEvent/key:145"]["median"]
    scroll_call = bench["X11/RaiseKeyEventCall/key:145"]["median"]
    return f"""## What was made faster

Where the keymap leaves the Scroll Lock light to the backend, as the default keymap does, a press
of Scroll Lock asked the server whether the key was held, waited for the answer, then asked how
the light stood and waited again: two round trips, where a press of Num Lock or Caps Lock waits
for none. The backend (`keyboard/x11_keyboard.cpp`) now sends both questions together and waits
once. The requests that change anything, the light switched and then the key pressed, go out as
before and in the same order, and the show's calls and pauses are untouched (the tests check
both); the one difference is that the question about the light is now asked also when the key
turns out to be held, and its answer then goes unused. No other part of the program was changed
to make it faster.

In this run the two questions took {fmt(one_by_one)} µs one after the other and
{fmt(together)} µs together (`X11/ScrollLockQuestions`): {fmt(one_by_one - together)} µs less at
every Scroll Lock press, {fmt(24 * (one_by_one - together) / 1000, 2)} ms over the 24 presses of
a show. `RaiseKeyEvent` for Scroll Lock, the mean of a press and a release, now costs
{fmt(scroll)} µs until the server has handled it, {ratio(scroll, rt)} of a round trip, and
{fmt(scroll_call)} µs until the call returns. The same command's report from before the change,
on this machine, is this file as of commit `{BEFORE_FASTER}`
(`git show {BEFORE_FASTER}:docs/benchmarks.md`); its `RaiseKeyEvent` figures were timed until
the call returned, so they compare with `X11/RaiseKeyEventCall` here, not with the full cost.

Figures far from their limit in this run, taken here as a ratio above {FAR} in the summary or
of `KeysPressed` over its four requests: {far_list(ratios)}.
"""


def windows_parts(windows, shows_count, starts_count, linux_step_ms):
    """The Windows program's rows of the summary, its section and its ratios, or nothing."""
    if not windows:
        return "", "", []
    g_map = spread(windows["startups_ms"]["glowdance"])
    m_map = spread(windows["startups_ms"]["minimal"])
    lengths = spread(windows["shows"]["lengths_ms"])
    intervals = spread(windows["shows"]["intervals_ms"])
    ideal_length = (PAUSES - 1) * PAUSE_MS
    deviations = [abs(i - PAUSE_MS) for i in windows["shows"]["intervals_ms"]]
    within5 = sum(d <= 5 for d in deviations)
    rows = f"""
| Start-up of `glowdance.exe` under Wine to its first mapped window | {ranged(g_map, 1, " ms")} | minimal Win32 window under Wine, {ranged(m_map, 1, " ms")} | {ratio(g_map['median'], m_map['median'])} |
| Show of `glowdance.exe` under Wine, first blink to restore, as a low-level keyboard hook sees it | {ranged(lengths, 1, " ms")} | {ideal_length:,} ms (31 × 200 ms) | {ratio(lengths['median'], ideal_length)} |
| One step interval of the show under Wine, as the hook sees it | {ranged(intervals, 1, " ms")}, mean {fmt(intervals['mean'], 2)} ms, standard deviation {fmt(intervals['stdev'], 2)} ms | 200 ms | {ratio(intervals['mean'], PAUSE_MS)} (mean) |"""
    section = f"""## The Windows program under Wine

`glowdance.exe` and `glowdance-minimal-win32.exe`, cross-built with MinGW-w64 into
`build/windows-bench` ({windows['build_type']}, statically linked, the project's warnings as
errors), run under Debian's Wine (`wine --version`: {windows['wine']}) on a private Xvfb. Wine is not Windows:
these figures say how the program behaves under Wine on this machine, and how it compares with
the smallest window built the same way; they are no measurement of Windows itself.

- Start-up: `glowdance-startup-probe` starts `wine PROGRAM` and takes the time to the server's
  report that the program mapped its first top-level window, as for the Linux program, then ends
  it after 300 ms. One wineserver stays up for all the starts (`wineserver -p`), as Windows
  stays up between programs, so a start pays for Wine's loading of the program and the program's
  own work, not for Wine's start. The floor is `glowdance-minimal-win32`
  (`bench/minimal_win32.cpp`): a window of the same style and client size with one push button
  where the program has its own, the same manifest (common controls 6, per-monitor DPI), built
  with the same toolchain and flags, and nothing else. The two programs start {starts_count}
  times each, alternating, after one start of each that is not counted: `glowdance.exe`
  {ranged(g_map, 1, " ms")}, minimal {ranged(m_map, 1, " ms")}, a ratio of
  {ratio(g_map['median'], m_map['median'])}. Beyond the minimal window, `glowdance.exe` loads its
  banner (GIF, through WIC), its icons and the information-balloon pointer, and creates the
  banner, the icon control and a tooltip. Memory is not compared: under Wine the figure of
  `wait4` is that of Wine's loader process, most of which is Wine's own.
- The show: the program's push button clicked {shows_count} times with real pointer events
  (`xdotool`), each click once the previous show had ended, the lights dark at the start.
  `glowdance-key-observer`, a low-level keyboard hook (`WH_KEYBOARD_LL`) in a Windows process of
  its own, prints every key event with the time the hook saw it (`QueryPerformanceCounter`).
  Every event is checked against the show's steps first, as the end-to-end tests do; each of the
  32 steps is timed by its first event. From the first blink (the step after pause 1) to the
  restore (the step after pause 32): {', '.join(fmt(v, 1) for v in windows['shows']['lengths_ms'])} ms,
  beyond the ideal {ideal_length:,} ms by {fmt(lengths['median'] - ideal_length, 1)} ms in the
  median, {fmt((lengths['median'] - ideal_length) / (PAUSES - 1), 2)} ms a step. The
  {intervals['n']} step intervals: median {fmt(intervals['median'], 2)} ms, mean
  {fmt(intervals['mean'], 2)} ms, from {fmt(intervals['min'], 2)} to {fmt(intervals['max'], 2)} ms;
  {within5} of {intervals['n']} lie within 5 ms of 200 ms. What a step takes beyond its pause
  (the system's `Sleep` as Wine provides it) is not broken down here; the Linux program's show,
  as the light watcher sees it, outlasts its pauses by {fmt(linux_step_ms, 2)} ms a step.

"""
    ratios = [("the start-up under Wine", g_map["median"] / m_map["median"]),
              ("the show under Wine", lengths["median"] / ideal_length),
              ("one step interval under Wine", intervals["mean"] / PAUSE_MS)]
    return rows, section, ratios


def write_report(path, info, bench, show, starts, started, seconds, shows_count, starts_count,
                 phases, windows=None):
    total = sum(phases.values())
    rt = bench["X11/RoundTrip"]["median"]
    show_ms = {k: v / 1000 for k, v in bench["X11/Show"].items()}
    pause_ms = {k: v / 1000 for k, v in bench["X11/Pause"].items()}
    late_us = bench["X11/Pause"]["median"] - PAUSE_MS * 1000
    sim_show_us = bench["Simulated/Show"]
    raise_us = {key: bench[f"X11/RaiseKeyEvent/key:{key}"] for key in PAIRS}
    call_us = {key: bench[f"X11/RaiseKeyEventCall/key:{key}"] for key in PAIRS}
    mix_us = sum(raise_us[k]["median"] * n for k, n in PAIRS.items()) / sum(PAIRS.values())
    mix_call_us = sum(call_us[k]["median"] * n for k, n in PAIRS.items()) / sum(PAIRS.values())
    events = 2 * sum(PAIRS.values())
    read_share_us = bench["X11/KeysPressed"]["median"] / RAISE_BATCH
    nopause_ms = {k: v / 1000 for k, v in bench["X11/ShowWithoutPauses"].items()}
    beyond_ms = show_ms["median"] - PAUSES * PAUSE_MS
    late_ms = PAUSES * late_us / 1000
    unexplained_ms = beyond_ms - late_ms - nopause_ms["median"]
    # The show's work as the sum of its calls' figures: its key events and its three reads.
    calls_ms = (events * mix_us + 3 * bench["X11/KeyPressed"]["median"]) / 1000

    lengths = spread(show["lengths_ms"])
    intervals = spread(show["intervals_ms"])
    deviations = [abs(i - PAUSE_MS) for i in show["intervals_ms"]]
    worst = max(deviations)
    within1 = sum(d <= 1 for d in deviations)
    ideal_length = (PAUSES - 1) * PAUSE_MS
    ideal_show = PAUSES * PAUSE_MS

    g_map, m_map = spread(starts["glowdance"]["map_ms"]), spread(starts["minimal"]["map_ms"])
    g_rss, m_rss = (spread(starts["glowdance"]["max_rss_mib"]),
                    spread(starts["minimal"]["max_rss_mib"]))

    ratios = [
        ("the show as the light watcher sees it", lengths["median"] / ideal_length),
        ("one step interval", intervals["mean"] / PAUSE_MS),
        ("the whole show inside the program", show_ms["median"] / ideal_show),
        ("one pause", pause_ms["median"] / PAUSE_MS),
        ("`KeysPressed` against a round trip", bench["X11/KeysPressed"]["median"] / rt),
        ("`KeysPressed` against its four requests",
         bench["X11/KeysPressed"]["median"] / bench["X11/TableRequests"]["median"]),
        ("`KeyPressed`", bench["X11/KeyPressed"]["median"] / rt),
        ("`RaiseKeyEvent`, Num Lock", raise_us[144]["median"] / rt),
        ("`RaiseKeyEvent`, Caps Lock", raise_us[20]["median"] / rt),
        ("`RaiseKeyEvent`, Scroll Lock", raise_us[145]["median"] / rt),
        ("`RaiseKeyEvent` in the show's mix", mix_us / rt),
        ("start-up", g_map["median"] / m_map["median"]),
        ("peak resident memory", g_rss["median"] / m_rss["median"]),
    ]
    linux_step_ms = (lengths["median"] - ideal_length) / (PAUSES - 1)
    windows_rows, windows_section, windows_ratios = windows_parts(windows, shows_count,
                                                                  starts_count, linux_step_ms)
    ratios += windows_ratios
    windows_build_text = " and `build/windows-bench`" if windows else ""
    windows_intro = (", and the Windows program's start-up and show under Wine beside a minimal "
                     "Win32 window and the show's pauses" if windows else "")
    windows_phase = (f"; and the Windows program under Wine {fmt(phases['windows'], 0)} s "
                     f"({fmt(phases['windows'] / total * 100, 0)} %)" if windows else "")

    def us(name, digits=1):
        return ranged(bench[name], digits, " µs")

    def ns(name):
        b = {k: v * 1000 for k, v in bench[name].items()}
        return ranged(b, 0, " ns")

    commit = info["commit"] + (" with uncommitted changes" if info["dirty"] else "")
    lines = f"""# Benchmarks

How close Glowdance comes to its limits: the show as the lights show it and inside the
program, the keyboard operations beside one bare round trip to the X server, and start-up and
memory beside a minimal Qt program{windows_intro}. Every figure here comes from one run of

```sh
bash scripts/bench.sh
```

which builds `build/bench` ({info['build_type']}, the project's warnings as errors), runs all
the benchmarks below one after another, each on a private Xvfb that picks its own display, and
writes this file. Figures are medians with the lowest and highest in brackets; a ratio is the
median over its limit, except for the step interval, whose ratio is its mean over its limit (see
below). The raw results are kept in `build/bench/results/`.

## Machine and run

- CPU: {info['cpu']}, {info['cores']} cores ({info['usable_cores']} usable by the run);
  {fmt(info['memory_gib'])} GiB of memory
- System: {info['system']}, Linux {info['kernel']}
- Compiler: {info['compiler']}
- Qt {info['qt']}, Xvfb {info['xvfb']}, Google Benchmark {info['benchmark']} (Debian's packages)
- Run: {started} UTC, commit {commit}, {fmt(seconds / 60)} minutes; load average
  {info['load_before']} before and {info['load_after']} after (other work shares this machine)

## Summary

| Figure | Measured | Limit | Ratio |
|---|---|---|---|
| Show, first blink to restore, as the light watcher sees it | {ranged(lengths, 0, " ms")} | {ideal_length:,} ms (31 × 200 ms) | {ratio(lengths['median'], ideal_length)} |
| One step interval of the show, as the light watcher sees it | {ranged(intervals, 0, " ms")}, mean {fmt(intervals['mean'], 3)} ms, standard deviation {fmt(intervals['stdev'], 2)} ms | 200 ms | {ratio(intervals['mean'], PAUSE_MS)} (mean) |
| Whole show inside the program (`LockLightShow::Run`, X11 backend) | {ranged(show_ms, 1, " ms")} | {ideal_show:,} ms (32 × 200 ms) | {ratio(show_ms['median'], ideal_show)} |
| One pause of the show (the X11 backend's `Sleep` of 200 ms) | {ranged(pause_ms, 3, " ms")} | 200 ms | {ratio(pause_ms['median'], PAUSE_MS)} |
| `KeysPressed` get, X11 backend | {us('X11/KeysPressed')} | one round trip, {fmt(rt)} µs | {ratio(bench['X11/KeysPressed']['median'], rt)} |
| `KeyPressed` get of one key without `KeyList`, X11 backend | {us('X11/KeyPressed')} | one round trip | {ratio(bench['X11/KeyPressed']['median'], rt)} |
| `RaiseKeyEvent`, Num Lock, X11 backend, until the server has handled it | {us('X11/RaiseKeyEvent/key:144')} | one round trip | {ratio(raise_us[144]['median'], rt)} |
| `RaiseKeyEvent`, Caps Lock, X11 backend, until the server has handled it | {us('X11/RaiseKeyEvent/key:20')} | one round trip | {ratio(raise_us[20]['median'], rt)} |
| `RaiseKeyEvent`, Scroll Lock, X11 backend, until the server has handled it | {us('X11/RaiseKeyEvent/key:145')} | one round trip | {ratio(raise_us[145]['median'], rt)} |
| `RaiseKeyEvent` in the show's mix of keys, X11 backend, until the server has handled it | {fmt(mix_us)} µs | one round trip | {ratio(mix_us, rt)} |
| `RaiseKeyEvent`, Num Lock, X11 backend, until the call returns | {us('X11/RaiseKeyEventCall/key:144')} | — | — |
| `RaiseKeyEvent`, Caps Lock, X11 backend, until the call returns | {us('X11/RaiseKeyEventCall/key:20')} | — | — |
| `RaiseKeyEvent`, Scroll Lock, X11 backend, until the call returns | {us('X11/RaiseKeyEventCall/key:145')} | — | — |
| Whole show without its pauses, X11 backend | {ranged(nopause_ms, 2, " ms")} | — | — |
| `KeysPressed` get, simulated keyboard | {ns('Simulated/KeysPressed')} | — | — |
| `KeyPressed` get of one key, simulated keyboard | {ns('Simulated/KeyPressed')} | — | — |
| `RaiseKeyEvent`, simulated keyboard | {ns('Simulated/RaiseKeyEvent')} | — | — |
| Whole show without its pauses, simulated keyboard | {ranged(sim_show_us, 1, " µs")} | — | — |
| Start-up of `glowdance` to its first mapped window | {ranged(g_map, 1, " ms")} | minimal Qt program, {ranged(m_map, 1, " ms")} | {ratio(g_map['median'], m_map['median'])} |
| Peak resident memory of `glowdance` | {ranged(g_rss, 1, " MiB")} | minimal Qt program, {ranged(m_rss, 1, " MiB")} | {ratio(g_rss['median'], m_rss['median'])} |{windows_rows}

## The show

### As the light watcher sees it

The real program on a private Xvfb, its push button clicked {shows_count} times with real
pointer events (`xdotool`), each click once the previous show had ended, the lights dark at the
start. `glowdance-lights --json` records every change of the three lights with the milliseconds
since its own start (whole milliseconds of the monotonic clock). Each of the 32 steps of a show
is timed by its first toggle; the record is checked against the show's table first. The show's
length runs from the first blink (the step after pause 1) to the restore (the step after pause
32), which puts all three lights off again: 31 pauses, ideally {ideal_length:,} ms.

- Lengths of the {shows_count} shows: {', '.join(f'{v:,}' for v in show['lengths_ms'])} ms;
  beyond the ideal by {fmt(lengths['median'] - ideal_length, 0)} ms in the median, that is
  {fmt((lengths['median'] - ideal_length) / (PAUSES - 1) * 1000, 0)} µs a step.
- The {intervals['n']} step intervals: median {fmt(intervals['median'], 0)} ms, mean
  {fmt(intervals['mean'], 2)} ms, standard deviation {fmt(intervals['stdev'], 2)} ms, from
  {fmt(intervals['min'], 0)} to {fmt(intervals['max'], 0)} ms; {within1} of {intervals['n']} lie
  within 1 ms of 200 ms, the farthest {fmt(worst, 0)} ms away ({ratio(worst, PAUSE_MS)} of a
  pause). The watcher's whole milliseconds alone move an interval by up to 1 ms either way, so
  the median is a whole millisecond and its ratio would be mostly rounding; the mean is not: the
  intervals of one show add up to its length, so the rounding moves their mean by at most 1 ms
  over 31 intervals. The ratio in the summary is therefore the mean's,
  {ratio(intervals['mean'], PAUSE_MS)}.

### Inside the program

`glowdance_bench` runs `LockLightShow::Run`, the show behind the push button, on the X11
backend of a private Xvfb: the same calls, in the same order, through the same `KeyboardIO`
and backend as the program, with the one call to pump window events reduced to nothing, since
the benchmark has no window (in the program it lets Qt handle the events pending at the
click). Timing the show in a benchmark binary leaves the program itself as it is: it
needs no switch or clock of its own. {bench['X11/Show']['n']} shows, wall-clock time:
{ranged(show_ms, 1, " ms")}, that is {fmt(show_ms['median'] - ideal_show, 1)} ms beyond the
32 pauses of 200 ms. One pause on its own (the backend's `Sleep` of 200 ms, timed in
{bench['X11/Pause']['n']} repetitions of 5 pauses) lasts {ranged(pause_ms, 3, " ms")}: the thread
wakes {fmt(late_us, 0)} µs late in the median, {fmt(late_ms, 1)} ms over 32 pauses.

The show's work beside its pauses was measured too (`X11/ShowWithoutPauses`): the same show on a
backend whose `Sleep` returns at once and which forwards everything else to the same X11
backend, timed up to a read at its end that waits until the server has handled its last
events. It takes {ranged(nopause_ms, 2, " ms")}, {bench['X11/ShowWithoutPauses']['n']}
repetitions. The sum of the show's calls as timed one by one below, {events} key events of the
show's mix until the server has handled them and three `KeyPressed` reads, comes to
{fmt(calls_ms, 2)} ms. So of the {fmt(beyond_ms, 1)} ms by which the show outlasts its pauses,
{fmt(late_ms, 1)} ms are the pauses' late wake-ups as timed alone and {fmt(nopause_ms['median'], 1)}
ms the show's work without pauses; the remaining {fmt(unexplained_ms, 1)} ms are not explained by
these figures.

On the simulated keyboard, whose pauses return at once, the whole show costs
{ranged(sim_show_us, 1, " µs")}: the show's own work beside its 6.4 s of pauses.

## Keyboard operations

`glowdance_bench`, {REPETITIONS} repetitions each, interleaved at random with those of the other
benchmarks; wall-clock time per call. The limit is one
bare round trip to the same Xvfb in the same run (`GetInputFocus` and its reply, on a
connection of its own like the backend's): {us('X11/RoundTrip')}. A query cannot be cheaper
than that; a key event needs no reply and should cost well below it.

- `KeysPressed` get reads the live table: which keys are down (`QueryKeymap`) and the three
  lock indicators (XKB `GetNamedIndicator`), four requests sent together and one wait for their
  replies, then turns the table into the 255-character text. The four requests alone, on a
  connection of their own (`X11/TableRequests`), cost {us('X11/TableRequests')}:
  `KeysPressed` takes {ratio(bench['X11/KeysPressed']['median'], bench['X11/TableRequests']['median'])}
  times as long as they do.
- `RaiseKeyEvent` sends one XTEST event and flushes it, without waiting for the server.
  Presses and releases alternate, as in the show; the figures are their mean. Two figures are
  kept, and they are not the same thing. Until the server has handled it (`X11/RaiseKeyEvent`,
  the one compared with the round trip): batches of {RAISE_BATCH} events, each timed up to a
  read that waits for the server's reply, which comes only once the server has handled every
  event before it, divided by {RAISE_BATCH}; the read's share is about {fmt(read_share_us, 2)}
  µs an event (`KeysPressed` over {RAISE_BATCH}). Until the call returns
  (`X11/RaiseKeyEventCall`): the caller's cost alone, the write and flush and any wait of its
  own, while the server may still be handling the event: {us('X11/RaiseKeyEventCall/key:144')}
  for Num Lock, {us('X11/RaiseKeyEventCall/key:20')} for Caps Lock,
  {us('X11/RaiseKeyEventCall/key:145')} for Scroll Lock, {fmt(mix_call_us)} µs in the show's mix.
  The default keymap ties no modifier to Scroll Lock,
  so the server never lights its indicator: the backend switches it itself at a press, once it
  knows that the key is not held already and how the light stands. These two questions alone
  (`X11/ScrollLockQuestions`) cost {us('X11/ScrollLockQuestions/together:0')} asked one after
  the other and {us('X11/ScrollLockQuestions/together:1')} asked together.
- On the simulated keyboard every call stays in memory: {ns('Simulated/KeysPressed')} for
  `KeysPressed` get, {ns('Simulated/RaiseKeyEvent')} for `RaiseKeyEvent`.

## Start-up and memory

`glowdance-startup-probe` selects the creation and mapping of top-level windows on a private
Xvfb, starts the program and takes the time from just before the start to the server's report
that the program mapped its first top-level window. It then lets the program run for 500 ms,
ends it and reads its peak resident memory (`ru_maxrss` of `wait4`). The floor is
`glowdance-minimal-qt`, built in the same tree with the same flags: a Qt Widgets window of the
same fixed size with one push button where the program has its own, and nothing else. The two
programs start {starts_count} times each, alternating, after one start of each that is not
counted.

- To the first mapped window: `glowdance` {ranged(g_map, 1, " ms")}, minimal
  {ranged(m_map, 1, " ms")}.
- Peak resident memory: `glowdance` {ranged(g_rss, 1, " MiB")}, minimal
  {ranged(m_rss, 1, " MiB")}, {fmt(g_rss['median'] - m_rss['median'])} MiB more. Beyond
  the minimal window, `glowdance` loads its banner (GIF) and icons (ICO) with Qt's image
  readers and opens the keyboard's own connection to the X server at start-up.

{windows_section}{faster(bench, rt, ratios)}
## How to reproduce

`bash scripts/bench.sh` on a Debian 12 machine installs what it needs
(`scripts/packages/build.txt`, `scripts/packages/bench.txt` and, for the Windows program,
`scripts/packages/windows.txt`), builds `build/bench`{windows_build_text} and
rewrites this file; it takes a few minutes. In this run, after the build, the in-process
benchmarks took {fmt(phases['in_process'], 0)} s ({fmt(phases['in_process'] / total * 100, 0)} %), of
which the {bench['X11/Show']['n']} shows inside the program lasted
{fmt(bench['X11/Show']['n'] * show_ms['mean'] / 1000, 0)} s; the {shows_count} shows of the real
program {fmt(phases['shows'], 0)} s ({fmt(phases['shows'] / total * 100, 0)} %); the start-ups
{fmt(phases['startups'], 0)} s ({fmt(phases['startups'] / total * 100, 0)} %){windows_phase}. The X11 figures depend on the X server: these are Xvfb's, on a machine that other
work shares, so they move between runs; the brackets show how far they moved within this one. `build/bench/bench/glowdance_bench`
also runs alone, on the display that `DISPLAY` names (without one it runs only the simulated
keyboard's benchmarks); use a private Xvfb, since the benchmarks toggle its lock lights. Google Benchmark warns that Debian builds its library
for debugging ("Library was built as DEBUG"); that concerns the library's own bookkeeping between
runs of a benchmark, while the code measured here is built with the project's Release flags.
"""
    with open(path, "w", encoding="utf-8") as report:
        report.write(reflow(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--results")
    parser.add_argument("--shows", type=int, default=5)
    parser.add_argument("--starts", type=int, default=15)
    parser.add_argument("--windows-build", help="a cross build of the Windows program")
    parser.add_argument("--wine", default="wine")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    results = os.path.abspath(args.results or os.path.join(build, "results"))
    os.makedirs(results, exist_ok=True)

    started = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    began = time.monotonic()
    info = machine(build)
    info["load_before"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    phases = {}
    mark = time.monotonic()
    bench = in_process(build, results)
    phases["in_process"] = time.monotonic() - mark
    mark = time.monotonic()
    show = shows(build, args.shows)
    phases["shows"] = time.monotonic() - mark
    mark = time.monotonic()
    starts = startups(build, args.starts)
    phases["startups"] = time.monotonic() - mark
    windows = None
    if args.windows_build:
        mark = time.monotonic()
        windows_build = os.path.abspath(args.windows_build)
        windows = wine_benchmarks.run(
            os.path.join(build, "bench", "glowdance-startup-probe"), args.wine, windows_build,
            os.path.join(windows_build, "wine-prefix"), args.shows, args.starts, log)
        windows["build_type"] = cmake_cache(windows_build, "CMAKE_BUILD_TYPE")
        phases["windows"] = time.monotonic() - mark
    info["load_after"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    seconds = time.monotonic() - began

    with open(os.path.join(results, "run.json"), "w", encoding="utf-8") as raw:
        json.dump({"machine": info, "in_process_us": bench, "shows": show, "startups": starts,
                   "windows": windows, "phases_s": phases}, raw, indent=1)
    write_report(args.report, info, bench, show, starts, started, seconds, args.shows,
                 args.starts, phases, windows)
    log(f"wrote {args.report}")


if __name__ == "__main__":
    main()
