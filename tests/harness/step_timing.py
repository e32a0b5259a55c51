# SPDX-License-Identifier: MIT
"""When the steps of a show came, as an observer saw them, judged against the show's pauses."""

from .show_steps import PAUSE_MS
from .waiting import check

# The bounds tell a step from its neighbours, not how fast the machine is: the tests run side by
# side, also under the sanitizers, on machines with few processors. A step's toggles are sent
# together and usually seen within a few milliseconds; a pause never ends early (but for the
# observer's own delay); a busy machine may delay a step.
SAME_STEP_MS = 150
EARLY_MS = 40
LATE_MS = 700
# The first step that the observer sees is the only one it has nothing to measure against but
# itself: seen late (its toggles follow the show's first reads, on a loaded server), it makes
# every later step look early by as much. The next steps are judged against it with this much
# room, and against each other, once seen, with EARLY_MS.
FIRST_STEP_EARLY_MS = 100


def check_step_times(toggles):
    """`toggles` is [(pauses before the step, ms when the toggle was seen), ...] for the toggles
    of one or more shows in their order. The toggles of a step must come together; each step no
    later than the pauses between it and the step before allow; and none ahead of the schedule
    set by the steps before it.

    Early is judged against the least delayed step seen before, not the step just before: a
    step the observer saw late makes the next gap look short, while a pause that really ended
    early puts every later step ahead of the schedule set by the steps before it. The first
    step sets that schedule with FIRST_STEP_EARLY_MS of room instead of EARLY_MS."""
    steps = {}
    for pauses, ms in toggles:
        steps.setdefault(pauses, []).append(ms)
    ordered = sorted(steps.items())
    for pauses, times in ordered:
        check(max(times) - min(times) <= SAME_STEP_MS,
              f"the toggles after pause {pauses} are spread over {times}")
    for (p1, t1), (p2, t2) in zip(ordered, ordered[1:]):
        gap = t2[0] - t1[0]
        want = (p2 - p1) * PAUSE_MS
        check(gap <= want + LATE_MS,
              f"{gap:.0f} ms from the step after pause {p1} to the one after pause {p2}, "
              f"not about {want} ms")
    # Each step against the first, with its room, and against the least delayed of the steps
    # between, with EARLY_MS.
    first = None
    between = []
    for pauses, times in ordered:
        offset = times[0] - pauses * PAUSE_MS
        if first is None:
            first = offset
            continue
        schedules = [(first, FIRST_STEP_EARLY_MS)]
        if between:
            schedules.append((min(between), EARLY_MS))
        for schedule, room in schedules:
            check(offset >= schedule - room,
                  f"the step after pause {pauses} came {schedule - offset:.0f} ms ahead of the "
                  f"pauses before it: {[(p, round(t[0])) for p, t in ordered]}")
        between.append(offset)
