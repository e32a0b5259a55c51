# SPDX-License-Identifier: MIT
"""What the benchmarks measure on Linux, and how: the machine, Google Benchmark's figures of the
in-process benchmarks, whole shows of the real program as the light watcher records them, and
start-ups of the program and of a minimal Qt Widgets program, each part on a private Xvfb."""

import json
import os
import platform
import re
import subprocess
import sys
import tempfile

from harness import PAUSES, Session, Xvfb, expected_toggles

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The show starts dark, so its first step is the first blink and its last puts all three off.
START = (False, False, False)
# Repetitions of each short benchmark, interleaved at random with those of the others, so that
# a slow moment of the machine does not fall on one benchmark alone.
REPETITIONS = 10
LOCK_KEYS = (144, 20, 145)
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)


def pairs_per_key():
    """Press/release pairs of each lock key in one show from START."""
    pairs = dict.fromkeys(LOCK_KEYS, 0)
    before = START
    for _, lights in expected_toggles(START):
        for key, was, now in zip(LOCK_KEYS, before, lights):
            pairs[key] += was != now
        before = lights
    return pairs


def benchmark_figures(report):
    """Google Benchmark's JSON report as {name: {"n": repetitions, median, mean, ... in µs}};
    a benchmark that failed or was skipped holds {"error": why} beside its count."""
    figures = {}
    for entry in report["benchmarks"]:
        name = re.sub(r"/(iterations:\d+|real_time|manual_time).*", "", entry["run_name"])
        mine = figures.setdefault(name, {"n": 0})
        if entry.get("error_occurred"):
            mine["error"] = entry.get("error_message", "failed")
        elif entry.get("run_type") == "iteration":
            mine["n"] += 1
        else:
            mine[entry["aggregate_name"]] = entry["real_time"] * TO_US[entry["time_unit"]]
    return figures


# ---- the machine ------------------------------------------------------------------------------

def command_output(*command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return (done.stdout + done.stderr).strip()


def package_version(name):
    """The version of the Debian package `name` installed, or "unknown"."""
    try:
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                              text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else "unknown"


def cmake_cache(build, key):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def system_release():
    """(the system's name, its Debian major version), "unknown" where /etc/os-release lacks one."""
    system, version = "unknown", "unknown"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release", encoding="utf-8") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
                if line.startswith("VERSION_ID="):
                    version = line.split("=", 1)[1].strip().strip('"').split(".")[0]
    return system, version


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
    system, version = system_release()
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
        "release": version,  # the Debian major version, under which the results are kept
        "compiler": command_output(compiler, "--version").splitlines()[0] if compiler else "",
        "build_type": cmake_cache(build, "CMAKE_BUILD_TYPE"),
        # Debian 13 renamed the package in its move to a 64-bit time_t.
        "qt": next((v for v in map(package_version, ("libqt6core6", "libqt6core6t64"))
                    if v != "unknown"), "unknown"),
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
    # A benchmark skipped for want of what it measures has no figures here.
    figures = {name: values for name, values in benchmark_figures(report).items()
               if "error" not in values}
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
                   "cpu_ms": [r["cpu_ms"] for r in values],
                   "max_rss_mib": [r["max_rss_kib"] / 1024 for r in values]}
            for name, values in runs.items()}
