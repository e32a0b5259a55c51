#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows program's packages under Wine on a private Xvfb.

    glowdance_wine_packages.py --wine PATH --program EXE --version-text TEXT --publisher TEXT
        --prefix DIR (installer INSTALLER | portable-zip ZIP)
    glowdance_wine_packages.py --wine PATH --program EXE --version VERSION
        --finish-bitmap BMP --prefix DIR installer-pages INSTALLER

installer: in a Wine prefix made anew at DIR, the installer run silently puts the program, its
licence and its uninstaller in Program Files, an entry in the Start menu and one in the system's
list of installed programs with the version and the publisher; the program started from the
Start-menu entry shows its window; the uninstaller run silently as that list says, and the next
restart of the system, leave the prefix as it was before, file for file, with no registry entry
naming the program.

installer-pages: in a Wine prefix made anew at DIR, the installer run as a person runs it, its
pages taken with the Return key over its window: every page's caption names the version, the
finish page shows the project's own picture (BMP) and not the installer tool's, and Finish with
"Run Glowdance" ticked starts the installed program, which shows its window.

portable-zip: in the Wine prefix at DIR (made if it does not exist), the zip holds one folder with
the program and its licence, and the program started from the unpacked folder shows its window.
"""

import filecmp
import os
import re
import subprocess
import tempfile
import zipfile

from harness.wine import WineSession, check, run_cases, wait_for

APP_NAME = "Glowdance"
WINDOW_TITLE = "^Keyboard$"
INSTALL_DIR = "C:\\Program Files\\Glowdance"
# The mean difference of a colour channel between the finish page's picture and the bitmap it
# was made from, which the page stretches to its own size (the installer tool's own picture, a
# white and blue one, differs by far more).
FINISH_PICTURE_TOLERANCE = 16
INSTALLED_FILES = ("glowdance.exe", "LICENSE.txt", "Uninstall.exe")
START_MENU_ENTRY = "ProgramData/Microsoft/Windows/Start Menu/Programs/Glowdance.lnk"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Glowdance"


def unix_path(session, windows_path):
    """C:\\... in the session's prefix, as a path of this system."""
    check(windows_path[:3].upper() == "C:\\", f"{windows_path} is not on drive C")
    return os.path.join(session.prefix, "drive_c", *windows_path[3:].split("\\"))


def files_of(session):
    """Every file, folder and link of the prefix's drive C, by its path there."""
    root = os.path.join(session.prefix, "drive_c")
    found = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def registry_mentions(session, text):
    """The lines of the prefix's registry files that name `text`, in any case."""
    found = []
    for name in ("system.reg", "user.reg", "userdef.reg"):
        with open(os.path.join(session.prefix, name), encoding="utf-8",
                  errors="replace") as registry:
            found += [f"{name}: {line.strip()}" for line in registry
                      if text.lower() in line.lower()]
    return found


def uninstall_entry(session):
    """The values of the program's entry in the list of installed programs, by name."""
    printed = session.wine_tool("reg", "query", UNINSTALL_KEY, "/reg:64")
    values = {}
    for line in printed.splitlines():
        match = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
        if match:
            values[match.group(1)] = match.group(3).strip()
    return values


def installed_programs(session):
    """The names in the system's list of installed programs, as Wine's uninstaller lists it."""
    # Wine 10 prints the list on standard error when its standard input is no terminal.
    printed = session.wine_tool("uninstaller", "--list", standard_error=True)
    return [line.split("|||", 1)[1].strip() for line in printed.splitlines() if "|||" in line]


def window_process(session, window):
    """The command line of the process that owns an X window, from the window's _NET_WM_PID."""
    pid = session.xvfb.run("xdotool", "getwindowpid", str(window)).strip()
    with open(f"/proc/{pid}/cmdline", "rb") as command_line:
        return command_line.read().split(b"\0")[0].decode()


def show_and_close(session, program, started_as):
    """The program's window appears, belongs to `started_as`, and a close ends the program."""
    window = session.window(WINDOW_TITLE)
    owner = window_process(session, window)
    check(owner.lower() == started_as.lower(),
          f"the window belongs to {owner}, not to {started_as}")
    session.close(window)
    if program is not None:
        status = program.wait()
        check(status == 0, f"glowdance ended with status {status}:\n{program.printed()}")
    session.wait_for_wine()
    check(not session.windows(WINDOW_TITLE), "the window is still there")


def rgb(*command):
    """The pixels and the size of the image that ImageMagick's `convert` makes of `command`."""
    size = subprocess.run(["convert", *command, "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["convert", *command, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return raw, int(size[0]), int(size[1])


def finish_picture_difference(screenshot, bitmap):
    """How far the picture at the left of a finish page is from `bitmap`, as the mean difference
    of a colour channel (0 to 255), or None where the page shows no picture there. The picture
    fills the page's left part from the top left corner down to the buttons' area, stretched to
    the page's size in dialog units; its right edge is where the white page begins."""
    raw, width, height = rgb(screenshot)

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(raw[i:i + 3])

    white = (255, 255, 255)
    right = next((x for x in range(width) if pixel(x, 20) == white), None)
    # Below the picture the buttons' area is a light grey; the picture itself is not.
    bottom = next((y for y in range(height) if min(pixel(5, y)) >= 0xd0), None)
    if not right or not bottom or right < width // 5 or bottom < height // 2:
        return None
    shown, _, _ = rgb(screenshot, "-crop", f"{right}x{bottom}+0+0", "+repage")
    drawn, _, _ = rgb(bitmap, "-resize", f"{right}x{bottom}!")
    return sum(abs(a - b) for a, b in zip(shown, drawn)) / len(shown)


def installer_pages(args):
    caption = f"{APP_NAME} {args.version} Setup"
    with WineSession(args.wine, prefix=args.prefix, fresh=True) as session, \
            tempfile.TemporaryDirectory() as pictures:
        started = session.start(args.package)
        # Whatever its caption says: the installer's window is the one whose caption ends so.
        window = session.window(r"Setup ?$", 60)

        def page_caption():
            # The modern interface gives every page the subcaption " ".
            name = session.xvfb.run("xdotool", "getwindowname", str(window)).rstrip("\n")
            check(name.rstrip(" ") == caption, f"the installer's caption is {name!r}, not {caption!r}")

        screenshot = os.path.join(pictures, "page.png")

        def on_finish_page():
            session.xvfb.screenshot(window, screenshot)
            difference = finish_picture_difference(screenshot, args.finish_bitmap)
            return difference is not None and difference < FINISH_PICTURE_TOLERANCE

        def shown():
            session.xvfb.screenshot(window, screenshot)
            return rgb(screenshot)[0]

        # The licence (I Agree) and the folder (Install), each once it is drawn and stays so;
        # the files page moves on by itself.
        for page in ("licence", "folder"):
            page_caption()
            check(not on_finish_page(), f"the finish page came in place of the {page} page")
            before = shown()
            session.key_over(window, 300, 100, "Return")
            wait_for(lambda: shown() != before, 60, f"the page after the {page} page")
            wait_for(lambda: shown() == shown(), 60, f"the page after the {page} page drawn")
        wait_for(on_finish_page, 120, "the finish page with the project's picture")
        page_caption()
        difference = finish_picture_difference(screenshot, args.finish_bitmap)

        # Finish, with "Run Glowdance" ticked as it comes, starts the installed program.
        session.key_over(window, 300, 100, "Return")
        status = started.wait(120)
        check(status == 0, f"the installer ended with status {status}:\n{started.printed()}")
        installed = os.path.join(unix_path(session, INSTALL_DIR), "glowdance.exe")
        check(filecmp.cmp(installed, args.program, shallow=False),
              "the installed glowdance.exe is not the packaged one")
        show_and_close(session, None, f"{INSTALL_DIR}\\glowdance.exe")
    print(f"{caption}: the caption on every page, the project's picture on the finish page "
          f"(mean difference {difference:.1f} of 255), Finish started the installed program")


def installer(args):
    with WineSession(args.wine, prefix=args.prefix, fresh=True) as session:
        before = files_of(session)
        check(not registry_mentions(session, APP_NAME), "the new prefix names the program")
        check(APP_NAME not in installed_programs(session), "installed before the installer ran")

        status, printed = session.run(args.package, "/S")
        check(status == 0, f"the installer ended with status {status}:\n{printed}")
        session.wait_for_wine()

        folder = unix_path(session, INSTALL_DIR)
        check(sorted(os.listdir(folder)) == sorted(INSTALLED_FILES),
              f"{INSTALL_DIR} holds {sorted(os.listdir(folder))}")
        check(filecmp.cmp(os.path.join(folder, "glowdance.exe"), args.program, shallow=False),
              "the installed glowdance.exe is not the packaged one")
        entry = os.path.join(session.prefix, "drive_c", START_MENU_ENTRY)
        check(os.path.isfile(entry), "no Start-menu entry")
        with open(entry, "rb") as link:
            target = f"{INSTALL_DIR}\\glowdance.exe".encode("utf-16-le")
            check(target in link.read(), "the Start-menu entry does not name the program")

        values = uninstall_entry(session)
        wanted = {"DisplayName": APP_NAME, "DisplayVersion": args.version_text,
                  "Publisher": args.publisher, "InstallLocation": INSTALL_DIR,
                  "UninstallString": f'"{INSTALL_DIR}\\Uninstall.exe"',
                  "QuietUninstallString": f'"{INSTALL_DIR}\\Uninstall.exe" /S'}
        for name, value in wanted.items():
            check(values.get(name) == value,
                  f"the entry's {name} is {values.get(name)!r}, not {value!r}")
        check(APP_NAME in installed_programs(session),
              "the program is not in the list of installed programs")

        # Started as the Start menu starts it: the shell opens the entry.
        status, printed = session.run("start", "/unix", entry)
        check(status == 0, f"start ended with status {status}:\n{printed}")
        show_and_close(session, None, f"{INSTALL_DIR}\\glowdance.exe")
        status, printed = session.run(f"{INSTALL_DIR}\\glowdance.exe", "--version")
        check(status == 0 and args.version_text in printed,
              f"the installed program's --version said, with status {status}:\n{printed}")

        # Uninstalled as the list of installed programs says to do it silently.
        quiet = re.fullmatch(r'"([^"]+)"\s+(.*)', values["QuietUninstallString"])
        status, printed = session.run(quiet.group(1), *quiet.group(2).split())
        check(status == 0, f"the uninstaller ended with status {status}:\n{printed}")
        session.wait_for_wine()
        check(not os.path.exists(folder), f"{INSTALL_DIR} is still there")
        check(not os.path.exists(entry), "the Start-menu entry is still there")
        check(APP_NAME not in installed_programs(session),
              "the program is still in the list of installed programs")
        # The uninstaller's copy of itself in TEMP goes at the next restart, as on Windows.
        session.wine_tool("wineboot", "--restart", timeout=300)
        session.wait_for_wine()
        after = files_of(session)
        check(after == before, "the prefix is not as it was before the installer ran:\n  " +
              "\n  ".join([f"new: {path}" for path in sorted(after - before)] +
                          [f"gone: {path}" for path in sorted(before - after)]))
        mentions = registry_mentions(session, APP_NAME)
        check(not mentions, "the registry still names the program:\n  " + "\n  ".join(mentions))
    print(f"installed, started from the Start menu and uninstalled: {len(before)} paths in the "
          f"prefix as before, the registry naming the program nowhere")


def portable_zip(args):
    folder = os.path.basename(args.package)[:-len(".zip")]
    with zipfile.ZipFile(args.package) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        check(names == [f"{folder}/LICENSE.txt", f"{folder}/glowdance.exe"],
              f"the zip holds {names}")
        with WineSession(args.wine, args.prefix) as session, \
                tempfile.TemporaryDirectory() as unpacked:
            archive.extractall(unpacked)
            program = os.path.join(unpacked, folder, "glowdance.exe")
            check(filecmp.cmp(program, args.program, shallow=False),
                  "the zip's glowdance.exe is not the packaged one")
            started = session.start(program)
            wait_for(lambda: session.windows(WINDOW_TITLE), 60, "the window")
            show_and_close(session, started, program)
    print(f"{folder}.zip: the program and its licence; started from the unpacked folder the "
          f"program shows its window")


def checked(case, *needed):
    """A case that needs its package to be there, and the options named."""
    def run(args):
        check(os.path.isfile(args.package), f"no package at {args.package}")
        for name in needed:
            check(getattr(args, name.replace("-", "_")), f"{case.__name__} needs --{name}")
        case(args)
    return run


if __name__ == "__main__":
    run_cases({"installer": checked(installer, "version-text", "publisher"),
               "installer-pages": checked(installer_pages, "version", "finish-bitmap"),
               "portable-zip": checked(portable_zip)}, __doc__,
              needs=("wine", ("program", "the glowdance.exe that was packaged"),
                     ("prefix", "the Wine prefix")),
              options=("version-text", "publisher",
                       ("version", "the version that the installer's caption names"),
                       ("finish-bitmap", "the picture of the installer's finish page")),
              arguments=("package",))
