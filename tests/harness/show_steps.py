# SPDX-License-Identifier: MIT
"""What the lock lights do during one show, for judging a record of them."""

# The lights (Num, Caps, Scroll) after each of the show's 32 steps, each step following one
# pause of 200 ms. Written out, not worked out from the show's rules, so that a wrong rule in
# the show cannot pass because the same rule is here. None is the restore: the lights of the
# start.
STEPS = (
    # five blinks
    "111", "000", "111", "000", "111", "000", "111", "000", "111", "000",
    # the chase: one light running from Num to Caps to Scroll Lock and round again
    "100", "010", "001", "100", "010", "001", "100", "010", "001", "100",
    "010", "001", "100", "010", "001", "100", "010", "001", "100", "010",
    # all on
    "111",
    # the restore
    None,
)
PAUSES = len(STEPS)
PAUSE_MS = 200


def steps_after_pauses(start):
    """The lights after each step of a show from `start`, as (num, caps, scroll) tuples."""
    return [tuple(start) if step is None else tuple(c == "1" for c in step) for step in STEPS]


def expected_toggles(start):
    """The lights after every toggle of one show from `start`, with the number of pauses before
    it. Before the first pause every light that is on goes off; within a step the lights that
    change do so in the order Num, Caps, Scroll Lock."""
    lights = list(start)
    toggles = []
    for pauses, step in enumerate([(False, False, False)] + steps_after_pauses(start)):
        for i in range(3):
            if lights[i] != step[i]:
                lights[i] = step[i]
                toggles.append((pauses, tuple(lights)))
    return toggles


def expected_wayland_toggles(start):
    """[(pauses, (num, caps)), ...] of one show from `start`: the show's table with Scroll Lock
    dark from the start, as it always is on Wayland, whose presses change nothing seen."""
    toggles = []
    last = start
    for pauses, (num, caps, _) in expected_toggles(start + (False,)):
        if (num, caps) != last:
            toggles.append((pauses, (num, caps)))
            last = (num, caps)
    return toggles
