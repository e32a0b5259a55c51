# SPDX-License-Identifier: MIT
"""The processes a session starts, and how they end: a program whose output is kept in a file,
and a program whose standard output is read line by line as it comes."""

import json
import os
import signal
import subprocess
import tempfile
import threading
import time

from .waiting import DEADLINE, Timeout, check, wait_for


def end_process(process, timeout=DEADLINE, ask=signal.SIGTERM):
    """Asks a process to end with `ask` and waits for it; kills it when it has not ended within
    `timeout` seconds."""
    if process.poll() is None:
        process.send_signal(ask)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def end_process_group(leader):
    """Ends a process that leads a group of its own, and what it started in that group."""
    try:
        os.killpg(leader.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        leader.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        os.killpg(leader.pid, signal.SIGKILL)
        leader.wait()
    # Members it started may outlive it for a moment; the group is gone when they are.
    def gone():
        try:
            os.killpg(leader.pid, 0)
        except ProcessLookupError:
            return True
        return False
    try:
        wait_for(gone, 10, "the end of its process group")
    except Timeout:
        try:
            os.killpg(leader.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Program:
    """A program whose output, standard error with it, goes to a file that can be read while it
    runs. `ask` is the signal that asks it to end; after DEADLINE it is killed."""

    def __init__(self, command, env, ask=signal.SIGTERM, **options):
        # Read through a file object of its own: one that shares the program's offset would
        # move where the program writes.
        self.output = tempfile.NamedTemporaryFile(mode="w", prefix="glowdance-output-")
        self._ask = ask
        self.process = subprocess.Popen(command, env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT, **options)

    def printed(self):
        with open(self.output.name, encoding="utf-8", errors="replace") as output:
            return output.read()

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=DEADLINE):
        """Its exit status, once it has ended; Timeout when it has not within `timeout`."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"the program did not end within {timeout} s") from None

    def stop(self):
        end_process(self.process, ask=self._ask)


class ProgramLines:
    """A program whose standard output is read as it comes, each line made into an object by
    `parse` (JSON by default) and kept with the time it was read. Its standard error goes to a
    file: a pipe could be held open by whatever it started. With `copy_to`, an open text file,
    every line is written there too as the program printed it. `stop` asks it to end with SIGINT,
    or with `close_input` by closing its standard input (`stdin=subprocess.PIPE`)."""

    def __init__(self, command, env, stdin=None, parse=json.loads, copy_to=None,
                 close_input=False):
        self.errors = tempfile.NamedTemporaryFile(mode="w", prefix="glowdance-errors-")
        self.process = subprocess.Popen(command, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=self.errors, text=True)
        self.name = os.path.basename(command[0])
        self._parse = parse
        self._copy_to = copy_to
        self._close_input = close_input
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            if self._copy_to:
                self._copy_to.write(line)
                self._copy_to.flush()
            with self._lock:
                self._lines.append((time.monotonic() * 1000, self._parse(line)))

    def stderr(self):
        with open(self.errors.name, encoding="utf-8", errors="replace") as errors:
            return errors.read()

    def record(self):
        """[(time of reading in ms on the monotonic clock, object), ...]"""
        with self._lock:
            return list(self._lines)

    def objects(self):
        with self._lock:
            return [obj for _, obj in self._lines]

    def count(self):
        with self._lock:
            return len(self._lines)

    def wait_for_line(self, condition, timeout, what):
        """The first object for which `condition` holds, once there is one; an ended program is
        a failure."""
        def found():
            check(self.process.poll() is None,
                  f"{self.name} ended with status {self.process.returncode}: {self.stderr()}")
            return next((obj for obj in self.objects() if condition(obj)), None)
        return wait_for(found, timeout, what)

    def stop(self):
        if self._close_input:
            if self.process.poll() is None:
                self.process.stdin.close()
                try:
                    self.process.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    end_process(self.process)
        else:
            end_process(self.process, ask=signal.SIGINT)
        self._reader.join(timeout=DEADLINE)
