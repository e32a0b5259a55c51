#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every benchmark of Glowdance, each on a private Xvfb, and writes their figures.

    run_benchmarks.py --build DIR --report FILE --results FILE [--shows N] [--starts N]
                      --windows-build DIR [--wine PATH] [--commit SHA [--dirty]]
    run_benchmarks.py --report FILE --results FILE --tables-only

In one run: the in-process benchmarks (glowdance_bench: the keyboard operations beside one bare
round trip to the same X server, the show inside the program, the simulated keyboard); whole
shows of the real program as the light watcher records them; and start-ups of the program and
of a minimal Qt Widgets program, alternating, to their first mapped window and their peak
resident memory; and from the cross build of --windows-build, under Wine, start-ups of the
Windows program and of a minimal Win32 window, and whole shows of the Windows program as a
low-level keyboard hook sees them (bench/wine_benchmarks.py).

The raw results go to the --results file as JSON, under the Debian release that the run was on
(the major version, "12" or "13"): a run replaces its own release's results, but for the key
events over EIS that bench/wayland_eis_benchmarks.py put there, and keeps those of the others,
so that the tables show every release measured side by side. --commit names the commit
measured where the tree has no history of its own (a copy in a chroot), with --dirty if it had
uncommitted changes. The figures go into the report as Markdown tables, each between
the lines <!-- figures: NAME --> and <!-- end of figures --> that the report's own text holds; the text around them is left as it is. With --tables-only the tables
are made anew from the results file, without running anything.

This file runs the parts and writes what they measured; bench/measuring.py measures on Linux,
bench/wine_benchmarks.py and bench/wayland_benchmarks.py under Wine and on KWin and mutter, and
bench/report_tables.py makes the tables.
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

import measuring
import wine_benchmarks
from measuring import REPETITIONS, ROOT, log
from report_tables import fill, report_text, tables


def wayland(build, shows_count):
    """The Wayland part: bench/wayland_benchmarks.py's results, or why there are none. It runs
    on Debian's own Python, which has the D-Bus and GLib bindings that the sessions need."""
    log(f"the Wayland backend and {shows_count} shows on KWin and mutter")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "wayland.json")
        done = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench",
                                                                 "wayland_benchmarks.py"),
                               "--build", build, "--out", out, "--shows", str(shows_count),
                               "--repetitions", str(REPETITIONS)],
                              stdout=sys.stderr, stderr=subprocess.PIPE, text=True,
                              timeout=1800)
        if done.returncode != 0:
            return {"error": "the run on Wayland failed: " +
                    (done.stderr.strip().splitlines()[-1] if done.stderr.strip()
                     else f"status {done.returncode}")}
        with open(out, encoding="utf-8") as raw:
            return json.load(raw)


def wine(build, windows_build, wine_program, shows_count, starts_count):
    """The Wine part: the Windows program's start-ups and shows (bench/wine_benchmarks.py)."""
    return wine_benchmarks.run(os.path.join(build, "bench", "glowdance-startup-probe"),
                               wine_program, windows_build,
                               os.path.join(windows_build, "wine-prefix"), shows_count,
                               starts_count, log)


def kept_releases(path):
    """{release: results} of the file at `path`, none if there is no file yet."""
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as raw:
        kept = json.load(raw)
    if not isinstance(kept, dict) or not isinstance(kept.get("releases"), dict):
        raise RuntimeError(f"{path} holds no results by release")
    return kept["releases"]


def with_release(releases, release, results):
    """`releases` with `release`'s results replaced by `results`, oldest release first."""
    return dict(sorted({**releases, release: results}.items(), key=lambda item: int(item[0])))


# What runs of their own put into a release's results (bench/wayland_eis_benchmarks.py), which
# a whole run of that release keeps.
OWN_RUNS = ("wayland_eis",)


def with_whole_run(releases, release, results):
    """`releases` with a whole run's `results` for `release`, what runs of their own put there
    kept."""
    mine = releases.get(release, {})
    return with_release(releases, release,
                        {**results, **{name: mine[name] for name in OWN_RUNS if name in mine}})


def write_results(results_path, report_path, releases):
    """`releases` into the results file and their tables into the report; the tables are made
    first, so that a table that fails writes nothing."""
    figures = tables(releases)
    with open(results_path, "w", encoding="utf-8") as raw:
        json.dump({"releases": releases}, raw, indent=1)
        raw.write("\n")
    fill(report_path, figures)


def startups_only(args, build, windows_build):
    """Start-ups of both programs and of both Windows programs, in a run of their own, put into
    the figures of this release's results; the run's own commit, time and load go beside them."""
    kept = kept_releases(args.results)
    info = measuring.machine(build, [args.report, args.results])
    if args.commit:
        info.update(commit=args.commit, dirty=args.dirty)
    if info["release"] not in kept:
        raise RuntimeError(f"{args.results} has no whole run of Debian {info['release']} to put "
                           "the start-ups beside")
    results = kept[info["release"]]
    run = {"commit": info["commit"], "dirty": info["dirty"],
           "started": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"),
           "load_before": " ".join(f"{v:.2f}" for v in os.getloadavg())}
    # The run's own counts, for its table of phases, whose times stay the run's.
    previous = results.get("startups_run", {})
    run["run_starts"] = previous.get("run_starts",
                                     len(results["startups"]["glowdance"]["map_ms"]))
    run["run_wine_starts"] = previous.get("run_wine_starts",
                                          len(results["windows"]["startups_ms"]["glowdance"]))
    results["startups"] = measuring.startups(build, args.starts)
    prefix = os.path.join(windows_build, "wine-prefix")
    wine_benchmarks.set_up_prefix(args.wine, prefix, log)
    results["windows"]["startups_ms"], results["windows"]["startups_cpu_ms"] = (
        wine_benchmarks.startups(os.path.join(build, "bench", "glowdance-startup-probe"),
                                 args.wine, windows_build, prefix, args.starts, log))
    run["load_after"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    results["startups_run"] = run
    write_results(args.results, args.report, with_release(kept, info["release"], results))
    log(f"wrote the start-ups into {args.results} and the tables in {args.report}")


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
    parser.add_argument("--startups-only", action="store_true",
                        help="measure the start-ups alone (Linux and Wine) and put them beside "
                             "the other figures of the results file")
    parser.add_argument("--commit", help="the commit measured, where git cannot tell it")
    parser.add_argument("--dirty", action="store_true",
                        help="with --commit: the tree had uncommitted changes")
    args = parser.parse_args()
    if args.tables_only:
        fill(args.report, tables(kept_releases(args.results)))
        log(f"wrote the tables of {args.results} into {args.report}")
        return
    if not (args.build and args.windows_build):
        parser.error("a run needs --build and --windows-build")
    build = os.path.abspath(args.build)
    windows_build = os.path.abspath(args.windows_build)
    # Before the run, which takes minutes.
    report_text(args.report)
    kept = kept_releases(args.results)
    if args.startups_only:
        startups_only(args, build, windows_build)
        return
    windows_info = measuring.cross_build(windows_build)

    began = time.monotonic()
    info = measuring.machine(build, [args.report, args.results])
    if not info["release"].isdigit():
        raise RuntimeError(f"{info['system']} names no Debian release to keep the results under")
    if args.commit:
        info.update(commit=args.commit, dirty=args.dirty)
    info["started"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    info["load_before"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    # Each part in turn, timed.
    parts = {
        "in_process": lambda: measuring.in_process(build),
        "shows": lambda: measuring.shows(build, args.shows),
        "startups": lambda: measuring.startups(build, args.starts),
        "windows": lambda: dict(wine(build, windows_build, args.wine, args.shows, args.starts),
                                **windows_info),
        "wayland": lambda: wayland(build, args.shows),
    }
    measured, phases = {}, {}
    for name, part in parts.items():
        mark = time.monotonic()
        measured[name] = part()
        phases[name] = time.monotonic() - mark
    info["load_after"] = " ".join(f"{v:.2f}" for v in os.getloadavg())
    info["seconds"] = time.monotonic() - began

    results = {"machine": info, "in_process_us": measured["in_process"],
               "shows": measured["shows"], "startups": measured["startups"],
               "windows": measured["windows"], "wayland": measured["wayland"], "phases_s": phases}
    write_results(args.results, args.report, with_whole_run(kept, info["release"], results))
    log(f"wrote {args.results} and the tables in {args.report}")


if __name__ == "__main__":
    main()
