#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real glowdance on GNOME's compositor as a person meets it: mutter nested in a private
Xvfb with the real desktop portal and GNOME's portal backend, whose question is read off the
screen and answered with clicks; the lights are the Xvfb's own, which the portal's presses move.

    gnome_e2e.py --glowdance PATH --watcher PATH [--desktop-entry PATH] [--screenshots DIR] CASE
    gnome_e2e.py --list-cases

With --desktop-entry the program's entry is installed for the session's user, as after an
installation; --screenshots keeps pictures of the screen with each question and at a failure.

The cases (each prints what the question read):
    question-belongs-to-the-window
        the question is put for the window, which was dragged away from where it opened:
        GNOME's backend associates it with the window (its log has no "Failed to associate
        portal window with parent window") and centres it over the window; after "Share" the
        whole show plays and the lights end as they began.
    second-run
        a second run for the same user: asked again where the portal remembers nothing (remote
        desktop version 1, GNOME 43); where it can (version 2, GNOME 48), the first grant is
        kept with the restore token and the second run's show plays with nobody answering.
    title-bar-of-a-fixed-window
        mutter draws no frames: the program's window has a title bar of its own with its title
        and a close button only; a double click on the title and clicks where Qt's frames put
        maximize and minimize leave the window as it was, it still moves by a drag of its title
        bar; the about box has such a bar too, with its title and a close button that closes it;
        the window's close button ends the program with status 0.

A case exits with 77 (skipped) when mutter, xdg-desktop-portal-gnome or tesseract is missing.
Needs Debian's /usr/bin/python3.
"""

import os
import shutil
import subprocess
import sys

from harness import expected_toggles
from harness.gnome import PROGRAM_SIZE, TITLE_BAR_HEIGHT, GnomeSession
from harness.wayland import Glowdance, check, run_cases, wait_for

SKIPPED = 77
# Where the program's window is dragged before its question (its client area's top left).
WINDOW_MOVED_TO = (700, 420)
SHOW_TIMEOUT = 90
UNASSOCIATED = "Failed to associate portal window with parent window"


def require():
    missing = [name for name in ("mutter", "tesseract", "Xvfb", "xdotool")
               if shutil.which(name) is None]
    if not os.path.exists("/usr/libexec/xdg-desktop-portal-gnome"):
        missing.append("xdg-desktop-portal-gnome")
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed", file=sys.stderr)
        sys.exit(SKIPPED)


def whole_show(start):
    """The Num and Caps Lock states one show goes through step by step, as the Xvfb shows them
    (Scroll Lock stays dark on Wayland)."""
    after_step = {}
    for pauses, (num, caps, _) in expected_toggles(start + (False,)):
        after_step[pauses] = (num, caps)
    states, last = [], start
    for pauses in sorted(after_step):
        if after_step[pauses] != last:
            states.append(after_step[pauses])
            last = after_step[pauses]
    return states


# The two lights of one step change a moment apart; changes closer than this belong to one step,
# whose state is the one after the last of them (the steps are 200 ms apart).
SAME_STEP_MS = 100


def seen(session, before):
    """(num, caps) after each step the watcher reported since `before` lines."""
    steps = []  # [(ms of the step's first change, state after it)]
    for ms, (num, caps, _) in session.lights.record()[before:]:
        if steps and ms - steps[-1][0] < SAME_STEP_MS:
            steps[-1] = (steps[-1][0], (num, caps))
        else:
            steps.append((ms, (num, caps)))
    states = []
    for _, state in steps:
        if not states or states[-1] != state:
            states.append(state)
    return states


def asked_and_shared(session, app):
    """Clicks the push button, waits for GNOME's question and says yes to it."""
    session.click_window(Glowdance.BUTTON)
    question = session.wait_for_question(process=app)
    session.share(question)
    session.question_gone()
    return question


def wait_for_show(session, app, before, states):
    def played():
        app.check_running()
        return len(seen(session, before)) >= len(states)
    try:
        wait_for(played, SHOW_TIMEOUT, "the whole show")
    except AssertionError as timeout:
        raise AssertionError(f"{timeout}: the lights went {seen(session, before)}, "
                             f"from {session.lights.record()[before:]}") from None
    check(seen(session, before) == states,
          f"the lights went\n  {seen(session, before)}\nnot\n  {states}")


def close_and_check_status(session, app, wanted):
    session.close_window()
    try:
        status = app.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program still runs:\n{app.printed()[-3000:]}") from None
    check(status == wanted, f"the program ended with status {status}:\n{app.printed()[-3000:]}")


def keep_screenshot(session, args, name):
    """A picture of the screen in the folder that --screenshots names, if it names one."""
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
        session.screenshot(os.path.join(args.screenshots, name + ".png"))


def gnome_session(args, start):
    """The nested session, which keeps a picture of the screen as a case fails in it where
    --screenshots says."""
    session = GnomeSession(args.watcher, locks=start)
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
        session.picture_on_failure = os.path.join(args.screenshots, "failed.png")
    return session


def started(session, args):
    """The program started as an installed one, its desktop entry in the user's data folder."""
    if args.desktop_entry:
        session.install_entry(args.desktop_entry)
    app = session.glowdance(args.glowdance)
    session.window_origin()
    return app


def check_associated(session):
    check(UNASSOCIATED not in session.portal_log(),
          f"GNOME's backend could not associate its question with the window:\n"
          f"{session.portal_log()[-2000:]}")


def question_belongs_to_the_window(args):
    require()
    start = (True, False)
    with gnome_session(args, start) as session:
        app = started(session, args)
        # Away from where mutter puts a new window, so that the question shows where it goes.
        origin = session.drag_window(*WINDOW_MOVED_TO)
        before = len(session.lights.record())
        session.click_window(Glowdance.BUTTON)
        question = session.wait_for_question(process=app)
        keep_screenshot(session, args, "question")
        check_associated(session)
        # GNOME centres a dialog that belongs to a window over it; the question covers the
        # window's title.
        middle = origin[0] + PROGRAM_SIZE[0] / 2
        check(abs(question["title"][0] - middle) < 30,
              f"the question's title at {question['title']} is not centred over the window, "
              f"whose client area starts at {origin}")
        check(question["title"][1] < origin[1] + PROGRAM_SIZE[1] and
              question["title"][1] > origin[1] - 400,
              f"the question's title at {question['title']} is not over the window at {origin}")
        check("Keyboard" not in session.words(), "the window's title shows beside the question")
        session.share(question)
        session.question_gone()
        wait_for_show(session, app, before, whole_show(start))
        check(session.lock_state() == start,
              f"the lights ended at {session.lock_state()}, not {start}")
        close_and_check_status(session, app, 0)
        check_associated(session)
    print("GNOME: the question stood over the window, associated with it, and read:\n  " +
          "\n  ".join(question["lines"]) + "\nthe whole show played after Share")


def second_run(args):
    """Two runs of the program one after the other for the same user: the second asks again
    where the portal cannot remember a grant (remote desktop version 1), and asks nothing where
    it can, the first run's answer kept with the restore token."""
    require()
    start = (True, False)
    states = whole_show(start)
    with gnome_session(args, start) as session:
        version = session.remote_desktop_version()
        first = started(session, args)
        before = len(session.lights.record())
        question = asked_and_shared(session, first)
        wait_for_show(session, first, before, states)
        close_and_check_status(session, first, 0)
        token = os.path.join(session.env["XDG_STATE_HOME"], "glowdance", "remote-desktop-token")
        check(os.path.exists(token) == (version >= 2),
              f"remote desktop version {version}, and a token kept: {os.path.exists(token)}")

        session.forget_window()  # the second window may open elsewhere
        second = session.glowdance(args.glowdance)
        session.window_origin()
        before = len(session.lights.record())
        session.click_window(Glowdance.BUTTON)
        if version >= 2:
            # Nobody answers: the show plays only if the portal asks nothing.
            def begun():
                second.check_running()
                return len(seen(session, before)) >= 1
            wait_for(begun, SHOW_TIMEOUT, "the second run's show to begin without a question")
            keep_screenshot(session, args, "second-run")
            check("Cancel" not in session.words(), "a question during the second run's show")
            again = None
        else:
            again = session.wait_for_question(process=second)
            keep_screenshot(session, args, "second-run")
            check_associated(session)
            session.share(again)
            session.question_gone()
        wait_for_show(session, second, before, states)
        close_and_check_status(session, second, 0)
    first_text = "\n  ".join(question["lines"])
    if again is None:
        print(f"GNOME, remote desktop version {version}: the first run asked\n  {first_text}\n"
              "the second played its show without a question")
    else:
        print(f"GNOME, remote desktop version {version}: the first run asked\n  {first_text}\n"
              "the second asked again:\n  " + "\n  ".join(again["lines"]))


# Where Qt's own frames put their maximize and minimize buttons, in from the window's right:
# Qt 6.4's (40, 63) and Adwaita's on Qt 6.8 (59, 95).
OTHER_BUTTONS_IN = (40, 59, 63, 95)


def title_bar_of_a_fixed_window(args):
    """The title bar that the program draws under mutter offers what a window of fixed size can
    do: its title, a move by a drag, and the close button that its flags ask for."""
    require()
    with gnome_session(args, (False, False)) as session:
        app = started(session, args)
        frame = session.window_frame()
        keep_screenshot(session, args, "title-bar")
        size = frame["size"]
        wanted = (PROGRAM_SIZE[0], PROGRAM_SIZE[1] + TITLE_BAR_HEIGHT)
        check(size == wanted, f"the window is {size} on the screen, not {wanted}")
        left, top = frame["client"][0], frame["client"][1] - TITLE_BAR_HEIGHT
        right = left + PROGRAM_SIZE[0]
        title_row = frame["title"][1]
        # Right of the title up to the close button the bar is bare: no button drawn there.
        bare = session.pixels(left + 200, top + 4, PROGRAM_SIZE[0] - 200 - 30,
                              TITLE_BAR_HEIGHT - 8)
        check(len(set(bare)) == 1, f"the title bar left of the close button has "
                                   f"{len(set(bare))} colours, as buttons would: {set(bare)}")
        close = frame["close"]
        mark = session.pixels(close[0] - 5, close[1] - 5, 11, 11)
        check(any(pixel != bare[0] for pixel in mark),
              f"no close button drawn at {close}: all {bare[0]}")

        session.double_click(left + 30, title_row)
        for inset in OTHER_BUTTONS_IN:
            session.click(right - inset, title_row)
        # The window moves after all of them: a maximize or minimize that they asked for
        # would have been carried out by then.
        try:
            origin = session.drag_window(*WINDOW_MOVED_TO)
        except AssertionError as why:
            raise AssertionError(f"{why}: after a double click on the title and clicks where "
                                 "maximize and minimize would be, the window no longer "
                                 "follows a drag of its title bar, as where maximized") from None
        app.check_running()
        moved = session.window_frame()
        check(moved["size"] == size,
              f"after a double click on the title and the clicks the window is "
              f"{moved['size']}, not {size}")
        check(abs(origin[0] - WINDOW_MOVED_TO[0]) < 40 and abs(origin[1] - WINDOW_MOVED_TO[1]) < 40,
              f"dragged by its title bar towards {WINDOW_MOVED_TO}, the window went to {origin}")
        box = about_box_title_bar(session)
        close_and_check_status(session, app, 0)
    print(f"GNOME: the program's own title bar, {size[0]} x {TITLE_BAR_HEIGHT} pixels, with its "
          f"title and a close button only; the window kept its size {size} after a double "
          f"click on the title and clicks where maximize and minimize would be, moved to "
          f"{origin} by a drag, and ended with status 0 by its close button; the about box, "
          f"{box['right'] - box['left'] + 1} pixels wide, had a bar of its own with a close "
          f"button only, which closed it")


def about_box_title_bar(session):
    """The about box has a title bar of the program's too: its title and a close button, no
    other; clicks where Qt's frames put maximize and minimize leave it as it was, and its close
    button closes it while the program goes on."""
    session.click_window(Glowdance.BANNER)

    def reading():
        box = session.about_box_frame()
        row = box["title"][1]
        start = box["title_right"] + 8
        close = box["close"]
        return (box, session.pixels(start, row - 10, box["right"] - 30 - start, 20),
                session.pixels(close[0] - 5, close[1] - 5, 11, 11))

    # The box as drawn once it stands still: two readings alike in a row.
    last = [reading()]

    def settled():
        now = reading()
        alike = now == last[0]
        last[0] = now
        return alike
    wait_for(settled, 10, "the about box drawn alike twice in a row")
    box, bare, mark = last[0]
    row = box["title"][1]
    # Between the title and the close button the bar is bare.
    check(len(set(bare)) == 1, f"the about box's title bar right of its title has "
                               f"{len(set(bare))} colours, as buttons would: {set(bare)}")
    close = box["close"]
    check(any(pixel != bare[0] for pixel in mark), f"no close button drawn at {close}")
    for inset in OTHER_BUTTONS_IN:
        session.click(box["right"] + 1 - inset, row)
    again = session.about_box_frame()
    # The edges are the box's; where the title was read may move by a row or two.
    check((again["left"], again["right"]) == (box["left"], box["right"]) and
          abs(again["title"][1] - row) <= 3,
          f"after clicks where maximize and minimize would be the about box is {again}, not "
          f"{box}")
    session.click(*close)
    session.about_box_gone()
    return box


def cases():
    return {
        "question-belongs-to-the-window": question_belongs_to_the_window,
        "second-run": second_run,
        "title-bar-of-a-fixed-window": title_bar_of_a_fixed_window,
    }


if __name__ == "__main__":
    run_cases(cases(), options=(
        ("desktop-entry", "the program's desktop entry, installed for the session's user"),
        ("screenshots", "a folder that keeps pictures of the screen with each question")))
