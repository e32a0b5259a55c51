# SPDX-License-Identifier: MIT
"""The benchmarks' figures as the Markdown tables of the report, made from the raw results alone,
and the report with each table put between its marks. Each Debian release measured has its
results; a table shows them side by side, the same rows with one column (or one group of
columns) per release."""

import re
import statistics

from harness import PAUSE_MS, PAUSES

from measuring import LOCK_KEYS, pairs_per_key
from wine_benchmarks import NO_SHOW_S

# Key events in one batch of X11/RaiseKeyEvent, each batch ending with one read
# (keyboard_bench.cpp).
RAISE_BATCH = 100
# The tables that the report holds places for, each release's side by side.
TABLES = ("machine", "summary", "watched-show", "show-inside", "operations", "operations-derived",
          "startup", "windows-startup", "windows-show", "wayland", "wayland-mutter", "phases")
# The key events over EIS beside D-Bus, which a run of its own measures where the portal hands
# EIS out (bench/wayland_eis_benchmarks.py), each such release's table in the one place.
EIS_TABLE = "wayland-eis"
PLACES = TABLES + (EIS_TABLE,)
# The runs of that table, its columns.
EIS_RUNS = ("kwin-eis", "mutter-eis", "mutter-dbus")
# The compositors of the Wayland part, as the text names them.
COMPOSITORS = {"kwin": "KWin", "mutter": "mutter"}
KEY_NAMES = {144: "Num Lock", 20: "Caps Lock", 145: "Scroll Lock"}
IDEAL_LENGTH = (PAUSES - 1) * PAUSE_MS  # a show from its first step to its last
IDEAL_SHOW = PAUSES * PAUSE_MS  # a whole show with its pauses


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


def fmt(value, digits=1):
    return f"{value:,.{digits}f}"


def ranged(stats, digits=1, unit=""):
    """The median with the lowest and the highest in brackets."""
    return (f"{fmt(stats['median'], digits)}{unit} "
            f"({fmt(stats['min'], digits)}–{fmt(stats['max'], digits)})")


def ratio(value, limit):
    return f"{value / limit:.3f}"


class Table:
    """One release's table: a header and rows, each row's first cell its label; or, where the
    release has no figures for it, a note that says why."""

    def __init__(self, header=None, rows=None, note=None):
        self.header, self.rows, self.note = header, rows, note

    def __str__(self):
        if self.note is not None:
            return self.note
        lines = ["| " + " | ".join(self.header) + " |", "|" + "---|" * len(self.header)]
        lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in self.rows]
        return "\n".join(lines)


def table(header, rows):
    return Table(header, [tuple(row) for row in rows])


def side_by_side(by_release):
    """{release: Table} as one table: the rows of every release by their labels, in the order
    they first come, and for each release the columns that any release has (one "Debian N"
    column where the tables have one column of figures), a release that lacks a column or a row
    having dashes there; one with a note instead of figures has dashes throughout and its note
    under the table."""
    notes = [f"Debian {release}: {t.note}" for release, t in by_release.items()
             if t.note is not None]
    figured = [t for t in by_release.values() if t.note is None]
    if not figured:
        return "\n\n".join(notes)
    columns = []
    for t in figured:
        columns += [column for column in t.header[1:] if column not in columns]
    header = [figured[0].header[0]] + [f"Debian {release}" if len(columns) == 1 else
                                       f"{column}, Debian {release}"
                                       for release in by_release for column in columns]
    labels = []
    for t in figured:
        labels += [row[0] for row in t.rows if row[0] not in labels]
    rows = []
    for label in labels:
        cells = [label]
        for t in by_release.values():
            mine = next((row for row in t.rows or () if row[0] == label), None)
            if mine is None:
                cells += ["—"] * len(columns)
                continue
            by_column = dict(zip(t.header[1:], mine[1:]))
            cells += [by_column.get(column, "—") for column in columns]
        rows.append(cells)
    return "\n\n".join([str(Table(header, rows))] + notes)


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


def wayland_table(results, compositor):
    """The Wayland backend's figures on `compositor` beside their limits, or why a figure is
    missing."""
    shown = COMPOSITORS[compositor]
    if "wayland" not in results:
        return Table(note="Not in these results: the run that made them had no Wayland part.")
    part = results["wayland"]
    if "error" in part:
        return Table(note=f"Not measured: {part['error']}.")
    if compositor not in part:
        return Table(note=f"Not in these results: the run that made them had no part on {shown}.")
    part = part[compositor]
    if "error" in part:
        return Table(note=f"Not measured: {part['error']}.")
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
        for key in LOCK_KEYS:
            compared(f"`RaiseKeyEvent`, {KEY_NAMES[key]}, until the call returns",
                     f"Wayland/RaiseKeyEventCall/key:{key}", portal, "one portal round trip")
        for key in LOCK_KEYS[:2]:
            compared(f"`RaiseKeyEvent`, {KEY_NAMES[key]}, until {shown} has turned the lock "
                     "and told the window", f"Wayland/RaiseKeyEvent/key:{key}", portal,
                     "one portal round trip")
    show = part["shows"]
    seen_by = {"kwin": "as KWin's keystate reports it",
               "mutter": "as the portal backend forwards the presses to mutter"}[compositor]
    if "error" in show:
        rows.append((f"Show, first blink to restore, {seen_by}",
                     f"not measured: {show['error']}", f"{IDEAL_LENGTH:,} ms", "—"))
    else:
        lengths, intervals = spread(show["lengths_ms"]), spread(show["intervals_ms"])
        rows.append((f"Show, first blink to restore, {seen_by}, "
                     f"{lengths['n']} shows", ranged(lengths, 0, " ms"),
                     f"{IDEAL_LENGTH:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
                     ratio(lengths["median"], IDEAL_LENGTH)))
        rows.append(("One step interval of that show", f"{ranged(intervals, 1, ' ms')}, mean "
                     f"{fmt(intervals['mean'], 2)} ms", f"{PAUSE_MS} ms",
                     f"{ratio(intervals['mean'], PAUSE_MS)} (mean)"))
    return table(["Figure", "Measured", "Limit", "Ratio"], rows)


class Tables:
    """The tables of one run's results, each made by the method of its name; what several of
    them show is worked out once, here."""

    def __init__(self, results):
        self.results = results
        self.info, self.show, self.starts, self.phases_s = (
            results["machine"], results["shows"], results["startups"], results["phases_s"])
        self.windows = results["windows"]
        self.bench = bench = Figures(results["in_process_us"])
        self.pairs = pairs_per_key()
        self.events = 2 * sum(self.pairs.values())
        self.rt = bench.median("X11/RoundTrip")
        self.show_ms = bench.scaled("X11/Show", 1e-3)
        self.pause_ms = bench.scaled("X11/Pause", 1e-3)
        self.nopause_ms = bench.scaled("X11/ShowWithoutPauses", 1e-3)
        self.late_us = self.pause_ms["median"] * 1000 - PAUSE_MS * 1000
        self.mix_us = self.mix("X11/RaiseKeyEvent")
        self.mix_call_us = self.mix("X11/RaiseKeyEventCall")
        self.lengths = spread(self.show["lengths_ms"])
        self.intervals = spread(self.show["intervals_ms"])
        self.g_map = spread(self.starts["glowdance"]["map_ms"])
        self.m_map = spread(self.starts["minimal"]["map_ms"])
        self.g_rss = spread(self.starts["glowdance"]["max_rss_mib"])
        self.m_rss = spread(self.starts["minimal"]["max_rss_mib"])
        self.w_map = spread(self.windows["startups_ms"]["glowdance"])
        self.w_min = spread(self.windows["startups_ms"]["minimal"])
        self.w_lengths = spread(self.windows["shows"]["lengths_ms"])
        self.w_intervals = spread(self.windows["shows"]["intervals_ms"])

    def mix(self, benchmark):
        """A key event's time in the show's mix of keys."""
        return sum(self.bench.median(f"{benchmark}/key:{k}") * n
                   for k, n in self.pairs.items()) / sum(self.pairs.values())

    def us(self, name):
        return ranged(self.bench[name], 1, " µs")

    def all(self):
        """The report's tables by name."""
        return {name: getattr(self, name.replace("-", "_"))() for name in TABLES}

    def machine(self):
        info, windows = self.info, self.windows
        commit = info["commit"] + (" with uncommitted changes" if info["dirty"] else "")
        return table(["", "This run"], [
            ("CPU", f"{info['cpu']}, {info['cores']} cores ({info['usable_cores']} usable by "
                    "the run)"),
            ("Memory", f"{fmt(info['memory_gib'])} GiB"),
            ("System", f"{info['system']}, Linux {info['kernel']}"),
            ("Compiler", f"{info['compiler']}, {info['build_type']} build"),
            ("Debian's packages", f"Qt {info['qt']}, Xvfb {info['xvfb']}, "
                                  f"Google Benchmark {info['benchmark']}, Wine {info['wine']}"),
            ("Windows cross build", f"{windows['compiler']}, {windows['build_type']} build"),
            ("Run", f"{info['started']} UTC, commit {commit}, "
                    f"{fmt(info['seconds'] / 60)} minutes"),
            ("Load average (1, 5, 15 minutes)",
             f"{info['load_before']} before, {info['load_after']} after"),
        ])

    def summary(self):
        bench, rt = self.bench, self.rt
        lengths, intervals, show_ms, pause_ms = (self.lengths, self.intervals, self.show_ms,
                                                 self.pause_ms)
        rows = [
            ("Show, first blink to restore, as the light watcher sees it",
             ranged(lengths, 0, " ms"), f"{IDEAL_LENGTH:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
             ratio(lengths["median"], IDEAL_LENGTH)),
            ("One step interval of the show, as the light watcher sees it",
             f"{ranged(intervals, 0, ' ms')}, mean {fmt(intervals['mean'], 3)} ms",
             f"{PAUSE_MS} ms", f"{ratio(intervals['mean'], PAUSE_MS)} (mean)"),
            ("Whole show inside the program (`LockLightShow::Run`, X11 backend)",
             ranged(show_ms, 1, " ms"), f"{IDEAL_SHOW:,} ms ({PAUSES} × {PAUSE_MS} ms)",
             ratio(show_ms["median"], IDEAL_SHOW)),
            ("One pause of the show (the X11 backend's `Sleep` of 200 ms)",
             ranged(pause_ms, 3, " ms"), f"{PAUSE_MS} ms", ratio(pause_ms["median"], PAUSE_MS)),
            ("`KeysPressed` get, X11 backend", self.us("X11/KeysPressed"),
             f"one round trip, {fmt(rt)} µs", ratio(bench.median("X11/KeysPressed"), rt)),
            ("`KeyPressed` get of one key without `KeyList`, X11 backend",
             self.us("X11/KeyPressed"), "one round trip",
             ratio(bench.median("X11/KeyPressed"), rt)),
        ]
        for key in LOCK_KEYS:
            rows.append((f"`RaiseKeyEvent`, {KEY_NAMES[key]}, X11 backend, until the server has "
                         "handled it", self.us(f"X11/RaiseKeyEvent/key:{key}"), "one round trip",
                         ratio(bench.median(f"X11/RaiseKeyEvent/key:{key}"), rt)))
        g_map, m_map, g_rss, m_rss = self.g_map, self.m_map, self.g_rss, self.m_rss
        rows += [
            ("`RaiseKeyEvent` in the show's mix of keys, X11 backend, until the server has "
             "handled it", f"{fmt(self.mix_us)} µs", "one round trip", ratio(self.mix_us, rt)),
            ("Start-up of `glowdance` to its first mapped window", ranged(g_map, 1, " ms"),
             f"minimal Qt program, {ranged(m_map, 1, ' ms')}",
             ratio(g_map["median"], m_map["median"])),
            ("Peak resident memory of `glowdance`", ranged(g_rss, 1, " MiB"),
             f"minimal Qt program, {ranged(m_rss, 1, ' MiB')}",
             ratio(g_rss["median"], m_rss["median"])),
        ]
        w_map, w_min, w_lengths, w_intervals = (self.w_map, self.w_min, self.w_lengths,
                                                self.w_intervals)
        rows += [
            ("Start-up of `glowdance.exe` under Wine to its first mapped window",
             ranged(w_map, 1, " ms"),
             f"minimal Win32 window under Wine, {ranged(w_min, 1, ' ms')}",
             ratio(w_map["median"], w_min["median"])),
            ("Show of `glowdance.exe` under Wine, first blink to restore, as a low-level "
             "keyboard hook sees it", ranged(w_lengths, 1, " ms"),
             f"{IDEAL_LENGTH:,} ms ({PAUSES - 1} × {PAUSE_MS} ms)",
             ratio(w_lengths["median"], IDEAL_LENGTH)),
            ("One step interval of the show under Wine, as the hook sees it",
             f"{ranged(w_intervals, 1, ' ms')}, mean {fmt(w_intervals['mean'], 2)} ms",
             f"{PAUSE_MS} ms", f"{ratio(w_intervals['mean'], PAUSE_MS)} (mean)"),
        ]
        return table(["Figure", "Measured", "Limit", "Ratio"], rows)

    def watched_show(self):
        show, lengths, intervals = self.show, self.lengths, self.intervals
        deviations = [abs(i - PAUSE_MS) for i in show["intervals_ms"]]
        return table(["Figure", "This run"], [
            ("Shows", len(show["lengths_ms"])),
            ("Their lengths, first blink to restore",
             ", ".join(f"{v:,}" for v in show["lengths_ms"]) + " ms"),
            (f"The median length beyond {IDEAL_LENGTH:,} ms",
             f"{fmt(lengths['median'] - IDEAL_LENGTH, 0)} ms, "
             f"{fmt((lengths['median'] - IDEAL_LENGTH) / (PAUSES - 1) * 1000, 0)} µs a step"),
            ("Step intervals", intervals["n"]),
            ("Their median, mean and standard deviation",
             f"{fmt(intervals['median'], 0)} ms, {fmt(intervals['mean'], 2)} ms, "
             f"{fmt(intervals['stdev'], 2)} ms"),
            ("The shortest and the longest", f"{fmt(intervals['min'], 0)} ms, "
                                             f"{fmt(intervals['max'], 0)} ms"),
            (f"Within 1 ms of {PAUSE_MS} ms",
             f"{sum(d <= 1 for d in deviations)} of {intervals['n']}"),
            (f"The farthest from {PAUSE_MS} ms",
             f"{fmt(max(deviations), 0)} ms ({ratio(max(deviations), PAUSE_MS)} of a pause)"),
        ])

    def show_inside(self):
        bench, show_ms, pause_ms, nopause_ms = (self.bench, self.show_ms, self.pause_ms,
                                                self.nopause_ms)
        beyond_ms = show_ms["median"] - IDEAL_SHOW
        late_ms = PAUSES * self.late_us / 1000
        calls_ms = (self.events * self.mix_us + 3 * bench.median("X11/KeyPressed")) / 1000
        return table(["Figure", "This run"], [
            (f"Whole show (`X11/Show`), {show_ms['n']} shows", ranged(show_ms, 1, " ms")),
            (f"Beyond its {PAUSES} pauses of {PAUSE_MS} ms (median)",
             f"{fmt(beyond_ms, 1)} ms"),
            (f"One pause (`X11/Pause`), {pause_ms['n']} repetitions of 5 pauses",
             f"{ranged(pause_ms, 3, ' ms')}, {fmt(self.late_us, 0)} µs late (median)"),
            (f"Late wake-ups over {PAUSES} pauses", f"{fmt(late_ms, 1)} ms"),
            (f"The show without its pauses (`X11/ShowWithoutPauses`), {nopause_ms['n']} "
             "repetitions", ranged(nopause_ms, 2, " ms")),
            (f"The show's calls timed one by one: {self.events} key events of the show's mix "
             "until handled and three `KeyPressed` reads", f"{fmt(calls_ms, 2)} ms"),
            ("Beyond the pauses and not explained by the late wake-ups and the show without "
             "pauses", f"{fmt(beyond_ms - late_ms - nopause_ms['median'], 1)} ms"),
            (f"Whole show on the simulated keyboard (`Simulated/Show`), "
             f"{bench['Simulated/Show']['n']} repetitions", self.us("Simulated/Show")),
        ])

    def operations(self):
        bench, rt = self.bench, self.rt
        # The pause and the shows last thousands of round trips: a share of one says nothing
        # there.
        not_operations = ("X11/Pause", "X11/Show", "X11/ShowWithoutPauses")
        rows = []
        for name in sorted(bench.raw, key=lambda n: (not n.startswith("X11/"), n)):
            stats = bench[name]
            compared = name.startswith("X11/") and name not in not_operations
            share = ratio(stats["median"], rt) if compared else "—"
            rows.append((f"`{name}`", stats["n"], in_units(stats), share))
        return table(["Benchmark", "Repetitions", "Median (lowest–highest)",
                      "Of one round trip"], rows)

    def operations_derived(self):
        bench, pairs = self.bench, self.pairs
        one_by_one = bench.median("X11/ScrollLockQuestions/together:0")
        together = bench.median("X11/ScrollLockQuestions/together:1")
        return table(["Figure", "This run"], [
            ("`RaiseKeyEvent` in the show's mix (" + ", ".join(
                f"{n} pairs of {KEY_NAMES[k]}" for k, n in pairs.items()) + "), until handled",
             f"{fmt(self.mix_us)} µs"),
            ("The same, until the call returns", f"{fmt(self.mix_call_us)} µs"),
            ("`X11/KeysPressed` over `X11/TableRequests`",
             ratio(bench.median("X11/KeysPressed"), bench.median("X11/TableRequests"))),
            (f"A read's share of one event in a batch of {RAISE_BATCH} (`X11/KeysPressed` / "
             f"{RAISE_BATCH})", f"{fmt(bench.median('X11/KeysPressed') / RAISE_BATCH, 2)} µs"),
            ("`X11/ScrollLockQuestions`: one after the other less together",
             f"{fmt(one_by_one - together)} µs a press of Scroll Lock, "
             f"{fmt(pairs[145] * (one_by_one - together) / 1000, 2)} ms over the {pairs[145]} "
             "presses of a show"),
        ])

    def wayland(self):
        return wayland_table(self.results, "kwin")

    def wayland_mutter(self):
        return wayland_table(self.results, "mutter")

    def startups_run(self, columns):
        """Where the start-ups were measured in a run of their own: a row that says when, on
        which commit and under what load."""
        run = self.results.get("startups_run")
        if not run:
            return []
        commit = run["commit"] + (" with uncommitted changes" if run["dirty"] else "")
        return [("Measured apart from the rest", f"{run['started']} UTC, commit {commit}, load "
                 f"{run['load_before']} before, {run['load_after']} after")
                + ("",) * (columns - 2)]

    def startup(self):
        g_map, m_map, g_rss, m_rss = self.g_map, self.m_map, self.g_rss, self.m_rss
        header = ["Program", "Starts", "To its first mapped window", "Peak resident memory"]
        rows = [
            ["`glowdance`", g_map["n"], ranged(g_map, 1, " ms"), ranged(g_rss, 1, " MiB")],
            ["`glowdance-minimal-qt`", m_map["n"], ranged(m_map, 1, " ms"),
             ranged(m_rss, 1, " MiB")],
            ["`glowdance` over the minimal program (medians)", "",
             ratio(g_map["median"], m_map["median"]), ratio(g_rss["median"], m_rss["median"])],
        ]
        # Runs before the probe told the processor time have none.
        if all("cpu_ms" in self.starts[name] for name in ("glowdance", "minimal")):
            g_cpu = spread(self.starts["glowdance"]["cpu_ms"])
            m_cpu = spread(self.starts["minimal"]["cpu_ms"])
            header.insert(3, "Processor time until then")
            rows[0].insert(3, ranged(g_cpu, 1, " ms"))
            rows[1].insert(3, ranged(m_cpu, 1, " ms"))
            rows[2].insert(3, ratio(g_cpu["median"], m_cpu["median"]))
        return table(header, [tuple(row) for row in rows] + self.startups_run(len(header)))

    def windows_startup(self):
        w_map, w_min = self.w_map, self.w_min
        header = ["Program under Wine", "Starts", "To its first mapped window"]
        rows = [
            ["`glowdance.exe`", w_map["n"], ranged(w_map, 1, " ms")],
            ["`glowdance-minimal-win32.exe`", w_min["n"], ranged(w_min, 1, " ms")],
            ["`glowdance.exe` over the minimal window (medians)", "",
             ratio(w_map["median"], w_min["median"])],
        ]
        # Runs before the probe told the processor time have none.
        if "startups_cpu_ms" in self.windows:
            g_cpu = spread(self.windows["startups_cpu_ms"]["glowdance"])
            m_cpu = spread(self.windows["startups_cpu_ms"]["minimal"])
            header.append("Processor time of its process until then")
            rows[0].append(ranged(g_cpu, 1, " ms"))
            rows[1].append(ranged(m_cpu, 1, " ms"))
            rows[2].append(ratio(g_cpu["median"], m_cpu["median"]))
        return table(header, [tuple(row) for row in rows] + self.startups_run(len(header)))

    def windows_show(self):
        w_lengths, w_intervals = self.w_lengths, self.w_intervals
        w_deviations = [abs(i - PAUSE_MS) for i in self.windows["shows"]["intervals_ms"]]
        watched_step_ms = (self.lengths["median"] - IDEAL_LENGTH) / (PAUSES - 1)
        return table(["Figure", "This run"], [
            ("Shows", w_lengths["n"]),
            ("Their lengths, first blink to restore",
             ", ".join(fmt(v, 1) for v in self.windows["shows"]["lengths_ms"]) + " ms"),
            (f"The median length beyond {IDEAL_LENGTH:,} ms",
             f"{fmt(w_lengths['median'] - IDEAL_LENGTH, 1)} ms, "
             f"{fmt((w_lengths['median'] - IDEAL_LENGTH) / (PAUSES - 1), 2)} ms a step "
             f"(the Linux program's show as the light watcher sees it: "
             f"{fmt(watched_step_ms, 2)} ms a step)"),
            ("Step intervals", w_intervals["n"]),
            ("Their median, mean and standard deviation",
             f"{fmt(w_intervals['median'], 2)} ms, {fmt(w_intervals['mean'], 2)} ms, "
             f"{fmt(w_intervals['stdev'], 2)} ms"),
            ("The shortest and the longest", f"{fmt(w_intervals['min'], 2)} ms, "
                                             f"{fmt(w_intervals['max'], 2)} ms"),
            (f"Within 5 ms of {PAUSE_MS} ms",
             f"{sum(d <= 5 for d in w_deviations)} of {w_intervals['n']}"),
            (f"Clicks that started no show within {NO_SHOW_S} s, made again",
             self.windows["shows"]["clicks_lost"]),
        ])

    def phases(self):
        phases, show_ms = self.phases_s, self.show_ms
        total = sum(phases.values())
        # Start-ups measured apart replace the run's own, whose times these still are.
        run = self.results.get("startups_run", {})
        starts = run.get("run_starts", self.g_map["n"])
        wine_starts = run.get("run_wine_starts", self.w_map["n"])

        def part(label, name):
            return (label, fmt(phases[name], 0), f"{fmt(phases[name] / total * 100, 0)} %")
        rows = [
            part("In-process benchmarks", "in_process"),
            (f"… of which the {show_ms['n']} shows inside the program",
             fmt(show_ms["n"] * show_ms["mean"] / 1000, 0), ""),
            part(f"{len(self.show['lengths_ms'])} shows of the real program", "shows"),
            part(f"{starts} start-ups of each program", "startups"),
            part(f"The Windows program under Wine: {wine_starts} start-ups of each program "
                 f"and {self.w_lengths['n']} shows", "windows"),
        ]
        if "wayland" in phases:
            rows.append(part("The Wayland backend and its shows on KWin and mutter", "wayland"))
        return table(["Part of the run", "Seconds", "Share"], rows)


# ---- the key events over EIS ------------------------------------------------------------------

def eis_figure(run, name, scale=1.0, digits=1, unit="µs"):
    """'median (lowest–highest) unit' of one benchmark of a run, or why there is none."""
    if "error" in run:
        return "not measured"
    entry = run["in_process_us"].get(name)
    if entry is None or "error" in entry or "median" not in entry:
        return "not measured" + (f": {entry['error']}" if entry and "error" in entry else "")
    return (f"{fmt(entry['median'] * scale, digits)} {unit} "
            f"({fmt(entry['min'] * scale, digits)}–{fmt(entry['max'] * scale, digits)})")


def eis_ratio(run, name, floor_name=None, floor=None):
    if "error" in run:
        return ""
    entry = run["in_process_us"].get(name, {})
    base = floor if floor is not None else run["in_process_us"].get(floor_name, {}).get("median")
    if "median" not in entry or not base:
        return ""
    return f"{entry['median'] / base:.3f}"


def eis_path(run):
    if "error" in run:
        return run["error"]
    calls = run["portal_calls"]
    return (f"{calls['ConnectToEIS']} ConnectToEIS, "
            f"{calls['NotifyKeyboardKeycode']:,} NotifyKeyboardKeycode")


def wayland_eis_table(results):
    """One release's run of the key events over EIS, its packages above the table."""
    runs = [results.get(name, {"error": "not run"}) for name in EIS_RUNS]
    head = ("| Figure | KWin, EIS | Ratio | mutter, EIS | Ratio | mutter, D-Bus | Ratio |\n"
            "|---|---|---|---|---|---|---|\n")
    rows = []

    def row(label, name, floor_name=None, floor=None, **shown):
        cells = []
        for run in runs:
            cells += [eis_figure(run, name, **shown), eis_ratio(run, name, floor_name, floor)]
        rows.append(f"| {label} | " + " | ".join(cells) + " |")

    rows.append("| The portal's calls seen on the bus | " +
                " | ".join(f"{eis_path(run)} | " for run in runs) + " |")
    row("One Wayland round trip (`Wayland/RoundTrip`)", "Wayland/RoundTrip")
    row("One D-Bus round trip to the portal (`Wayland/PortalRoundTrip`)",
        "Wayland/PortalRoundTrip")
    for key, label in (("144", "Num Lock"), ("20", "Caps Lock")):
        row(f"`RaiseKeyEvent`, {label}, until the call returns (over EIS once sent), "
            "of one Wayland round trip", f"Wayland/RaiseKeyEventCall/key:{key}",
            "Wayland/RoundTrip")
        row(f"`RaiseKeyEvent`, {label}, until the compositor has turned the lock and told the "
            "window, of one Wayland round trip", f"Wayland/RaiseKeyEvent/key:{key}",
            "Wayland/RoundTrip")
    row(f"One pause of the show (the backend's `Sleep` of {PAUSE_MS} ms, `Wayland/Pause`)",
        "Wayland/Pause", floor=PAUSE_MS * 1000, scale=0.001, digits=3, unit="ms")
    row("Show, first blink to restore, as its key events return (`Wayland/ShowSpan`), of "
        f"{IDEAL_LENGTH:,} ms", "Wayland/ShowSpan", floor=IDEAL_LENGTH * 1000, scale=0.001,
        digits=1, unit="ms")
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
    return f"Debian's packages: {packages}.\n\n" + head + "\n".join(rows)


def wayland_eis_tables(releases):
    """The table of each release whose results hold a run over EIS, named by its release where
    there are several."""
    measured = {release: results["wayland_eis"] for release, results in releases.items()
                if "wayland_eis" in results}
    if not measured:
        return "Not in these results: no release's run measured the key events over EIS."
    if len(measured) == 1:
        return wayland_eis_table(*measured.values())
    return "\n\n".join(f"Debian {release}:\n\n{wayland_eis_table(results)}"
                     for release, results in measured.items())


def tables(releases):
    """The report's tables by name, made from the raw results alone: {release: results}, every
    release's figures side by side, and the runs over EIS."""
    if not releases:
        raise RuntimeError("the results hold no release's figures")
    made = {release: Tables(results).all() for release, results in releases.items()}
    figures = {name: side_by_side({release: mine[name] for release, mine in made.items()})
               for name in TABLES}
    figures[EIS_TABLE] = wayland_eis_tables(releases)
    return figures


BLOCK = re.compile(r"(<!-- figures: ([\w-]+) -->\n)(.*?)(<!-- end of figures -->)", re.S)


def report_text(report_path):
    """The report, once it is known to hold one place for each table and no other."""
    with open(report_path, encoding="utf-8") as report:
        text = report.read()
    places = [match.group(2) for match in BLOCK.finditer(text)]
    if sorted(places) != sorted(PLACES):
        raise RuntimeError(f"{report_path} has places for the tables {sorted(places)}, "
                           f"not for {sorted(PLACES)}")
    return text


def fill(report_path, figures):
    """Puts each table between its marks in the report."""
    text = BLOCK.sub(lambda m: m.group(1) + figures[m.group(2)] + "\n" + m.group(4),
                     report_text(report_path))
    with open(report_path, "w", encoding="utf-8") as report:
        report.write(text)
