#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The report's figures per Debian release: one release's results kept beside the others', and
their tables side by side, row by row.

    tables_by_release_test.py     (with tests/ and bench/ on PYTHONPATH)
"""

import json
import os
import tempfile
import unittest

from report_tables import Table, side_by_side, table, tables, wayland_eis_tables
from run_benchmarks import kept_releases, with_release, with_whole_run


def rows_of(markdown):
    """The cells of a Markdown table's lines, header first, the separator left out."""
    lines = [line for line in markdown.splitlines() if line.startswith("|")]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines
            if not line.startswith("|---")]


class SideBySide(unittest.TestCase):
    def test_rows_are_matched_by_label_and_missing_ones_dashed(self):
        twelve = table(["Figure", "Measured", "Ratio"], [("A", "1 ms", "1.0"),
                                                         ("B", "2 ms", "2.0")])
        # Another release may lack a row, have one more and list them in another order.
        thirteen = table(["Figure", "Measured", "Ratio"], [("C", "9 ms", "9.0"),
                                                           ("A", "3 ms", "3.0")])
        self.assertEqual(rows_of(side_by_side({"12": twelve, "13": thirteen})), [
            ["Figure", "Measured, Debian 12", "Ratio, Debian 12", "Measured, Debian 13",
             "Ratio, Debian 13"],
            ["A", "1 ms", "1.0", "3 ms", "3.0"],
            ["B", "2 ms", "2.0", "—", "—"],
            ["C", "—", "—", "9 ms", "9.0"],
        ])

    def test_a_column_that_one_release_lacks_is_dashed_there(self):
        # A run made before a figure was measured lacks its column.
        twelve = table(["Program", "Time", "Processor", "Memory"], [("A", "1 ms", "2 ms", "3")])
        thirteen = table(["Program", "Time", "Memory"], [("A", "4 ms", "5")])
        self.assertEqual(rows_of(side_by_side({"12": twelve, "13": thirteen})), [
            ["Program", "Time, Debian 12", "Processor, Debian 12", "Memory, Debian 12",
             "Time, Debian 13", "Processor, Debian 13", "Memory, Debian 13"],
            ["A", "1 ms", "2 ms", "3", "4 ms", "—", "5"],
        ])

    def test_one_column_of_figures_is_named_by_its_release(self):
        cases = [
            ({"12": table(["", "This run"], [("CPU", "x")])}, [["", "Debian 12"], ["CPU", "x"]]),
            ({"12": table(["", "This run"], [("CPU", "x")]),
              "13": table(["", "This run"], [("CPU", "y")])},
             [["", "Debian 12", "Debian 13"], ["CPU", "x", "y"]]),
        ]
        for by_release, wanted in cases:
            with self.subTest(releases=list(by_release)):
                self.assertEqual(rows_of(side_by_side(by_release)), wanted)

    def test_a_release_without_figures_is_dashed_and_says_why_under_the_table(self):
        merged = side_by_side({"12": table(["Figure", "This run"], [("A", "1")]),
                               "13": Table(note="Not measured: the session failed.")})
        self.assertEqual(rows_of(merged), [["Figure", "Debian 12", "Debian 13"], ["A", "1", "—"]])
        self.assertTrue(merged.endswith("\n\nDebian 13: Not measured: the session failed."),
                        merged)

    def test_no_release_with_figures_leaves_only_the_notes(self):
        merged = side_by_side({"12": Table(note="Not run."), "13": Table(note="Failed.")})
        self.assertEqual(merged, "Debian 12: Not run.\n\nDebian 13: Failed.")

    def test_no_release_at_all_is_an_error(self):
        with self.assertRaisesRegex(RuntimeError, "no release"):
            tables({})


class OverEis(unittest.TestCase):
    """The key events over EIS: only the releases whose results hold a run of them."""

    RUN = {"packages": {"kwin-wayland": "6.3", "libei1": ""},
           "kwin-eis": {"in_process_us": {"Wayland/RoundTrip": {"median": 70.0, "min": 60.0,
                                                                "max": 80.0}},
                        "portal_calls": {"ConnectToEIS": 1, "NotifyKeyboardKeycode": 0}},
           "mutter-eis": {"error": "the session failed"}}

    def test_a_release_with_a_run_over_eis_has_its_table(self):
        text = wayland_eis_tables({"12": {}, "13": {"wayland_eis": self.RUN}})
        self.assertTrue(text.startswith("Debian's packages: kwin-wayland 6.3.\n\n"), text)
        rows = rows_of(text)
        self.assertEqual(rows[0], ["Figure", "KWin, EIS", "Ratio", "mutter, EIS", "Ratio",
                                   "mutter, D-Bus", "Ratio"])
        self.assertEqual(rows[1], ["The portal's calls seen on the bus",
                                   "1 ConnectToEIS, 0 NotifyKeyboardKeycode", "",
                                   "the session failed", "", "not run", ""])
        self.assertEqual(rows[2][:4], ["One Wayland round trip (`Wayland/RoundTrip`)",
                                       "70.0 µs (60.0–80.0)", "", "not measured"])

    def test_several_releases_are_named_and_none_says_so(self):
        text = wayland_eis_tables({"13": {"wayland_eis": self.RUN},
                                   "14": {"wayland_eis": self.RUN}})
        self.assertEqual([line for line in text.splitlines() if line.startswith("Debian")],
                         ["Debian 13:", "Debian's packages: kwin-wayland 6.3.",
                          "Debian 14:", "Debian's packages: kwin-wayland 6.3."])
        self.assertIn("no release's run", wayland_eis_tables({"12": {}}))


class KeptReleases(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "benchmarks.json")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, content):
        with open(self.path, "w", encoding="utf-8") as file:
            json.dump(content, file)

    def test_a_run_replaces_its_own_release_and_keeps_the_others(self):
        self.write({"releases": {"13": {"run": "old 13"}, "12": {"run": "old 12"}}})
        releases = with_release(kept_releases(self.path), "12", {"run": "new 12"})
        self.assertEqual(list(releases.items()),
                         [("12", {"run": "new 12"}), ("13", {"run": "old 13"})])

    def test_releases_come_oldest_first_by_number(self):
        releases = with_release({"13": {}, "9": {}}, "12", {})
        self.assertEqual(list(releases), ["9", "12", "13"])

    def test_the_first_run_starts_the_file(self):
        self.assertEqual(kept_releases(self.path), {})
        self.assertEqual(with_release({}, "13", {"run": 1}), {"13": {"run": 1}})

    def test_a_whole_run_keeps_what_a_run_of_its_own_put_under_its_release(self):
        releases = {"12": {"run": "old 12"}, "13": {"run": "old 13", "wayland_eis": "eis 13"}}
        self.assertEqual(with_whole_run(releases, "13", {"run": "new 13"}), {
            "12": {"run": "old 12"}, "13": {"run": "new 13", "wayland_eis": "eis 13"}})
        self.assertEqual(with_whole_run(releases, "12", {"run": "new 12"})["12"],
                         {"run": "new 12"})

    def test_a_file_not_kept_by_release_is_refused(self):
        for content in ({"machine": {}, "shows": {}}, {"releases": []}, []):
            with self.subTest(content=content):
                self.write(content)
                with self.assertRaisesRegex(RuntimeError, "no results by release"):
                    kept_releases(self.path)


if __name__ == "__main__":
    unittest.main()
