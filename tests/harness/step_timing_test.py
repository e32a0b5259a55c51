# SPDX-License-Identifier: MIT
"""The rule that judges when a show's steps came: what passes and what a short pause fails."""

import unittest

from harness.show_steps import PAUSE_MS
from harness.step_timing import check_step_times


def steps(*offsets):
    """One toggle a step, each step `offset` ms after the pauses before it."""
    return [(i, i * PAUSE_MS + offset) for i, offset in enumerate(offsets)]


class StepTimesTest(unittest.TestCase):
    CASES = [
        # (what, toggles, passes)
        ("steps seen as the pauses came", steps(*[500] * 10), True),
        ("the first step seen 45 ms late, as on a loaded server", steps(545, *[500] * 9), True),
        ("a middle step seen late", steps(*[500] * 4, 560, *[500] * 5), True),
        ("the toggles of a step seen 150 ms apart", [(0, 500), (1, 700), (1, 850)], True),
        ("the toggles of a step seen 160 ms apart", [(0, 500), (1, 700), (1, 860)], False),
        ("pause 1 ended 150 ms early", steps(500, *[350] * 9), False),
        ("pause 5 ended 60 ms early", steps(*[500] * 5, *[440] * 5), False),
        ("pause 5 ended 60 ms early after a late first step", steps(560, *[500] * 4, *[440] * 5),
         False),
        ("a step 800 ms late", steps(500, 500, 1300), False),
    ]

    def test_cases(self):
        for what, toggles, passes in self.CASES:
            with self.subTest(what):
                if passes:
                    check_step_times(toggles)
                else:
                    with self.assertRaises(AssertionError):
                        check_step_times(toggles)


if __name__ == "__main__":
    unittest.main()
