#!/usr/bin/env python3
"""The built program under faults, bad input and overlapping runs.

Every run happens in a fresh directory laid out for its case; afterwards the
directory must hold exactly the files the case allows, the stream exactly the
bytes it allows and the exit status must be the one the failure rules give.

Faults come from libfiu's POSIX module (fiu-run -x) with fault_shim.so in
front of it, which adds the openat point, notes which call failed and lets a
test fail exactly the Nth call of a point. The clock is frozen with
libfaketime, so every entry is known in advance.

Sections: faults (each call site in turn, then at random, then every write
failing), full disks (a tiny tmpfs, /dev/full), bad input, overlapping runs,
runs killed at random moments, links and files of a second user (as root), odd
kinds of file under a time-out, another program's lock. The figures come last.
"""

import argparse
import fcntl
import glob
import os
import pwd
import random
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

ENOSPC, EIO, EACCES, ENFILE = 28, 5, 13, 23
ERRNOS = (ENOSPC, EIO, EACCES, ENFILE)
ERRNO_NAMES = {ENOSPC: "ENOSPC", EIO: "EIO", EACCES: "EACCES", ENFILE: "ENFILE"}

BANNER = (b"\r\nVornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software\r\n\r\n"
          b"Kestrel Bay BBS - (555) 555-0142 - Marlow Falls\r\n\r\n")
MESSAGES = {53: "File not found", 57: "Device I/O error", 61: "Disk full", 62: "Input past end of file",
            67: "Too many files", 70: "Permission denied", 75: "Path/File access error", 76: "Path not found",
            6: "Overflow", 13: "Type mismatch"}
TIME_IN, LOG = "vornikin.dat", "vornik.log"
NEW_TIME_IN = ".vornikin.dat.new"  # the new file that replaces the time-in at the close

GENUINE = b" 754.9333\r\n12:34:56\r\n"
ENTRY = b"In > 12:34:56  Out > 13:05:10  Elapsed (min.) >  30.2334\r\n"
OLD_TIME_IN = b" 1430\r\n23:50:00\r\n"
OLD_LOG = b"In > 08:00:00  Out > 09:00:00  Elapsed (min.) >  60\r\nIn > 10:00:00  Out > 10:30:00  Elapsed (min.) >  30\r\n"
LOG_1A = b"In > 08:00:00  Out > 09:00:00  Elapsed (min.) >  60\r\n\x1a"

ENTRY_RE = re.compile(rb"In > (\d\d:\d\d:\d\d)  Out > (\d\d:\d\d:\d\d)  Elapsed \(min\.\) > [ -][0-9.E+-]+\r\n")


def report(code, location):
    return b"\r\n" + MESSAGES[code].encode() + b" in module VORNIK10 at address 0F8C:" + location.encode() + b"\r\n"


class Figures:
    def __init__(self):
        self.runs = 0
        self.faults = 0
        self.bad_inputs = 0
        self.kills = 0
        self.cut_short = 0
        self.second_user = 0
        self.odd_files = 0
        self.locks = 0
        self.entries_expected = 0
        self.entries_found = 0
        self.violations = []
        self.skipped = []

    def entries(self, expected, found):
        self.entries_expected += expected
        self.entries_found += found

    def violated(self, what):
        self.violations.append(what)
        if len(self.violations) <= 20:
            print("VIOLATION: " + what, file=sys.stderr)


figures = Figures()


def remove_stale_fake_clock_entries():
    """libfaketime keeps a shared memory object and a semaphore under /dev/shm,
    named by the number of the process it is preloaded into, and ends a process
    (status 1, before main) whose number already has one. A process killed with
    the clock preloaded leaves its pair behind, and a later run that happens to
    get the same number would fail before it starts: the pairs of processes that
    are gone are removed."""
    for name in glob.glob("/dev/shm/faketime_shm_*") + glob.glob("/dev/shm/sem.faketime_sem_*"):
        number = name.rsplit("_", 1)[1]
        if number.isdigit() and not os.path.exists("/proc/" + number):
            try:
                os.remove(name)
            except OSError:
                pass


class Tools:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.faketime = next(iter(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")), None)
        if self.faketime:
            remove_stale_fake_clock_entries()
        self.suppressions = os.path.join(work, "lsan.supp")
        with open(self.suppressions, "w") as f:
            f.write("leak:fiu_run_preload.so\n")
        self.fiu_dir = "/usr/lib/fiu"
        self.have_fiu = shutil.which("fiu-run") is not None and os.path.exists(self.fiu_dir + "/fiu_posix_preload.so")
        self.shim = None
        if self.have_fiu:
            self.shim = os.path.join(work, "fault_shim.so")
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fault_shim.c")
            subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", self.shim, source, "-ldl", "-lfiu"], check=True)

    def environment(self, clock, extra=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}
        # A sanitized program keeps its checks; libfiu's own start-up leaves
        # one string unfreed, which is not the program's.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env["LSAN_OPTIONS"] = "suppressions=" + self.suppressions
        preload = []
        if clock is not None:
            if not self.faketime:
                raise RuntimeError("libfaketime is not installed")
            preload.append(self.faketime)
            env["FAKETIME"] = "2026-12-20 " + clock
        if preload:
            env["LD_PRELOAD"] = " ".join(preload)
        env.update(extra or {})
        return env

    def run(self, directory, args, clock, fiu=None, nth=None, fault_log=None, timeout=60, user=None):
        """Runs the program in `directory`, standard output to a file; gives
        (exit status, stream bytes). With `user`, as that user (setpriv)."""
        env = self.environment(clock)
        command = [self.binary] + args
        if user is not None:
            # The clock goes into the program only: setpriv, preloaded with it
            # as root, would leave the clock's shared state root's.
            command = as_user(user) + ["env", "LD_PRELOAD=" + env.pop("LD_PRELOAD", "")] + command
        if fiu is not None or nth is not None:
            # fiu-run sets up libfiu (and its POSIX module with -x); the shim and
            # the frozen clock join the preloaded libraries in front of and after it.
            command = ["fiu-run", "-x", "-f", ""]
            for c in fiu or []:
                command += ["-c", c]
            command += ["sh", "-c", 'LD_PRELOAD="$SHIM $LD_PRELOAD $CLOCK" exec "$0" "$@"', self.binary] + args
            env.pop("LD_PRELOAD", None)
            env["SHIM"] = self.shim
            env["CLOCK"] = self.faketime or ""
            env["VORNIK_FAULT_LOG"] = fault_log or ""
            if nth:
                env["VORNIK_FAULT_NTH"] = nth
        # The stream's file stays off the disk under test, which may be full;
        # one per thread, for runs made at once.
        out = os.path.join(self.work, "stream.%d.out" % threading.get_ident())
        with open(out, "wb") as stream, open(os.devnull, "rb") as nothing:
            status = subprocess.run(command, cwd=directory, env=env, stdin=nothing, stdout=stream,
                                    stderr=subprocess.PIPE, timeout=timeout).returncode
        with open(out, "rb") as f:
            data = f.read()
        os.remove(out)
        figures.runs += 1
        return status, data


def files_of(directory):
    found = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = f.read()
    return found


def lay_out(directory, files):
    if os.path.exists(directory):
        shutil.rmtree(directory)
    os.makedirs(directory)
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


# --- The cases of the fault runs, and what each call's failure must lead to ---

class Scenario:
    """A run and the files before it. `calls` lists, in order, every call that
    concerns a file or directory, as (point, target, outcomes); outcomes maps
    an errno to None (the run goes on and ends normally) or to (exit status,
    location value, state of the files)."""

    def __init__(self, name, args, clock, before, after, stream, calls):
        self.name, self.args, self.clock = name, args, clock
        self.before, self.after, self.stream = before, after, stream
        self.calls = calls

    def state(self, what):
        """The files a failure leaves: as before, as after success, or one of
        them made or cut to nothing."""
        if what == "old":
            return dict(self.before)
        if what == "new":
            return dict(self.after)
        files = dict(self.before)
        files[TIME_IN if what == "time-in empty" else LOG] = b""
        return files


def all_(outcome):
    return {e: outcome for e in ERRNOS}


def directory(code, location, state, short_of_handles):
    """The directory of the path cannot be opened: no such path, or with
    ENFILE no descriptor for it, which is DOS's "too many open files"."""
    outcomes = all_((code, location, state))
    outcomes[ENFILE] = (short_of_handles, location, state)
    return outcomes


def only_eio(location, state):
    return {ENOSPC: None, EIO: (57, location, state), EACCES: None, ENFILE: None}


OK = all_(None)
DIR = "."


# The points of the fault runs, each in its group of libfiu's POSIX module
# (renameat and openat are the shim's own).
POINT_GROUPS = {"openat": "oc", "read": "rw", "write": "rw", "close": "oc", "ftruncate": "rw",
                "fdatasync": "sync", "fsync": "sync", "renameat": "dir"}


def time_in_calls(existing):
    """A time-in: the output open (with its create when the file is missing:
    then the name is tried as it stands and the directory read for another
    spelling, once for the open and once for the create), each open for
    writing followed by a look for the log under any spelling (the directory
    read, as there is no log), then the new file that replaces the time-in:
    made, cut and written at the close, synced, renamed into place, and its
    directory synced. A failure before the rename leaves the earlier time-in
    as it was and no new file."""
    at, close = "01F6", "022E"
    state = "old"
    if existing:
        calls = [("openat", TIME_IN, {ENOSPC: (75, at, "old"), EIO: (57, at, "old"),
                                      EACCES: (75, at, "old"), ENFILE: (67, at, "old")})]
    else:
        state = "time-in empty"
        calls = [("openat", TIME_IN, {ENOSPC: (75, at, "old"), EIO: (57, at, "old"),
                                      EACCES: (75, at, "old"), ENFILE: (67, at, "old")}),
                 ("openat", DIR, directory(76, at, "old", 67)),
                 ("openat", TIME_IN, {ENOSPC: (67, at, "old"), EIO: (57, at, "old"),
                                      EACCES: (75, at, "old"), ENFILE: (67, at, "old")}),
                 ("openat", DIR, all_((67, at, "old"))),
                 ("openat", "+" + TIME_IN, {ENOSPC: (67, at, "old"), EIO: (57, at, "old"),
                                            EACCES: (75, at, "old"), ENFILE: (67, at, "old")}),
                 ("openat", DIR, OK),
                 ("close", "+" + TIME_IN, only_eio(at, state)),
                 ("openat", TIME_IN, {ENOSPC: (75, at, state), EIO: (57, at, state),
                                      EACCES: (75, at, state), ENFILE: (67, at, state)})]
    # No room for the new file is no room for a file: too many files.
    calls += [("openat", DIR, OK),
              ("openat", "+" + NEW_TIME_IN, {ENOSPC: (67, at, state), EIO: (57, at, state),
                                             EACCES: (75, at, state), ENFILE: (67, at, state)}),
              ("ftruncate", "+" + NEW_TIME_IN, {ENOSPC: (75, close, state), EIO: (57, close, state),
                                                EACCES: (75, close, state), ENFILE: (75, close, state)}),
              ("write", "+" + NEW_TIME_IN, {ENOSPC: (61, close, state), EIO: (57, close, state),
                                            EACCES: (75, close, state), ENFILE: (75, close, state)})]
    before_rename = {ENOSPC: (75, close, state), EIO: (57, close, state), EACCES: (75, close, state),
                     ENFILE: (75, close, state)}
    calls += [("fdatasync", "+" + NEW_TIME_IN, before_rename),
              ("renameat", TIME_IN, before_rename),
              ("openat", DIR, OK),
              ("fsync", DIR, only_eio(close, "new")),
              ("close", DIR, OK),
              ("close", "+" + NEW_TIME_IN, only_eio(close, "new")),
              ("close", TIME_IN, OK)]
    return calls


def time_out_calls(log_before):
    """A time-out: the time-in read back, then the log opened for append
    (created when missing), positioned, written and closed."""
    at, read, close = "0255", "026B", "0295"
    calls = [("openat", TIME_IN, {ENOSPC: (75, at, "old"), EIO: (57, at, "old"),
                                  EACCES: (75, at, "old"), ENFILE: (53, at, "old")}),
             ("read", TIME_IN, {ENOSPC: (75, read, "old"), EIO: (57, read, "old"),
                                EACCES: (75, read, "old"), ENFILE: (75, read, "old")}),
             ("close", TIME_IN, only_eio(close, "old"))]
    at, close = "0338", "0354"
    state = "old"
    if log_before is None:
        state = "log empty"
        # Read and write refused at the first try: the write-only retry
        # finds no file, which is then made as when none was found.
        calls += [("openat", LOG, {ENOSPC: None, EIO: (57, at, "old"), EACCES: None, ENFILE: (75, at, "old")}),
                  ("openat", DIR, directory(76, at, "old", 75)),
                  ("openat", LOG, {ENOSPC: (67, at, "old"), EIO: (57, at, "old"),
                                   EACCES: (75, at, "old"), ENFILE: (75, at, "old")}),
                  ("openat", DIR, all_((75, at, "old"))),
                  ("openat", "+" + LOG, {ENOSPC: (67, at, "old"), EIO: (57, at, "old"),
                                         EACCES: (75, at, "old"), ENFILE: (75, at, "old")}),
                  ("close", "+" + LOG, only_eio(at, state))]
    # Read and write refused: the write-only retry finds the file writable,
    # which append does not take.
    calls += [("openat", LOG, {ENOSPC: (75, at, state), EIO: (57, at, state),
                               EACCES: (75, at, state), ENFILE: (75, at, state)})]
    if log_before:
        # Append positioning reads the last 128 bytes; a second read finds
        # the end.
        positioning = {ENOSPC: (75, at, "old"), EIO: (57, at, "old"), EACCES: (75, at, "old"),
                       ENFILE: (75, at, "old")}
        calls += [("read", LOG, positioning), ("read", LOG, positioning)]
    calls += [("write", LOG, {ENOSPC: (61, close, state), EIO: (57, close, state),
                              EACCES: (75, close, state), ENFILE: (75, close, state)}),
              ("close", LOG, only_eio(close, "new"))]
    return calls


def append_at(log):
    """Where an append starts writing: at the first of the 1Ah bytes that end
    the log, as far back as its last 128 bytes, or at the end."""
    window = len(log) - 128 if len(log) > 128 else 0
    at = len(log)
    while at > window and log[at - 1:at] == b"\x1a":
        at -= 1
    return at


def appended(log, entry):
    """The log after an append."""
    new = log[:append_at(log)] + entry
    return new + log[len(new):]


def scenarios():
    out = [Scenario("time-in, no file", ["/i"], "12:34:56", {}, {TIME_IN: GENUINE}, BANNER, time_in_calls(False)),
           Scenario("time-in over a file", ["/i"], "12:34:56", {TIME_IN: OLD_TIME_IN}, {TIME_IN: GENUINE}, BANNER,
                    time_in_calls(True))]
    for name, log in (("time-out, no log", None), ("time-out, log with lines", OLD_LOG),
                      ("time-out, log ending in 1Ah", LOG_1A)):
        before = {TIME_IN: GENUINE}
        if log is not None:
            before[LOG] = log
        after = dict(before)
        after[LOG] = appended(log or b"", ENTRY)
        out.append(Scenario(name, ["/o"], "13:05:10", before, after, BANNER + b"\r\n" + ENTRY,
                            time_out_calls(log)))
    return out


def read_fault_log(path):
    calls, fails = [], []
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().decode(errors="replace").splitlines():
                kind, point, target, ordinal, error = line.split(" ")
                point = point.rsplit("/", 1)[1]
                (calls if kind == "call" else fails).append((point, target, int(ordinal), int(error)))
    return calls, fails


def stream_lines(stream):
    """The lines of a stream, each with its line end: one write each."""
    parts = stream.split(b"\n")
    return [p + b"\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def check_outcome(s, label, status, stream, files, outcome, missing_write=None):
    """One run against what it may leave."""
    if outcome is None:
        want_status, want_stream, want_files = 0, s.stream, s.after
        if missing_write is not None:
            lines = stream_lines(s.stream)
            want_stream = b"".join(lines[:missing_write] + lines[missing_write + 1:])
    else:
        code, location, state = outcome
        want_status, want_files = code, s.state(state)
        shown = BANNER
        if s.args == ["/o"] and location in ("0338", "0354"):
            shown += b"\r\n" + ENTRY  # the entry is on the stream before the log is opened
        want_stream = shown + report(code, location)
    ok = True
    if status != want_status:
        figures.violated("%s: exit status %d, want %d" % (label, status, want_status))
        ok = False
    if stream != want_stream:
        figures.violated("%s: stream %r, want %r" % (label, stream[-80:], want_stream[-80:]))
        ok = False
    if files != want_files:
        figures.violated("%s: files %r, want %r" % (label, files, want_files))
        ok = False
    # The entries a run was to leave in the log, and those it left.
    if s.args == ["/o"]:
        expected = 1 if want_files.get(LOG, b"") != s.before.get(LOG, b"") else 0
        found = 1 if expected and files.get(LOG) == want_files.get(LOG) else 0
        figures.entries(expected, found)
    return ok


def fault_runs(tools, base, random_runs, seed):
    rng = random.Random(seed)
    all_scenarios = scenarios()
    table = {}
    # Each call site in turn, with each errno.
    for n, s in enumerate(all_scenarios):
        directory = os.path.join(base, "site")
        log = os.path.join(base, "faults.log")
        lay_out(directory, s.before)
        if os.path.exists(log):
            os.remove(log)
        status, stream = tools.run(directory, s.args, s.clock, fiu=[], fault_log=log)
        calls, _ = read_fault_log(log)
        got = [(p, t) for p, t, _, _ in calls]
        want = [(p, t) for p, t, _ in s.calls]
        if got != want:
            figures.violated("%s: the calls on files were %r, want %r" % (s.name, got, want))
            continue
        check_outcome(s, s.name + ", no fault", status, stream, files_of(directory), None)
        # The call's ordinal among those of its point, as the shim counts.
        sites = []
        for (point, target, outcomes), (_, _, k, _) in zip(s.calls, calls):
            sites.append((point, target, k, outcomes))
            table[(n, point, k)] = outcomes
        for point, target, k, outcomes in sites:
            for e in ERRNOS:
                lay_out(directory, s.before)
                if os.path.exists(log):
                    os.remove(log)
                status, stream = tools.run(directory, s.args, s.clock, fiu=[],
                                           nth="posix/io/%s/%s:%d:%d" % (POINT_GROUPS[point],
                                                                         point, k, e), fault_log=log)
                _, fails = read_fault_log(log)
                label = "%s, %s %s #%d failing with %s" % (s.name, point, target, k, ERRNO_NAMES[e])
                if [(p, t, o) for p, t, o, _ in fails] != [(point, target, k)]:
                    figures.violated("%s: the failures were %r" % (label, fails))
                    continue
                figures.faults += 1
                check_outcome(s, label, status, stream, files_of(directory), outcomes[e])

    # At random: one point, one errno, a probability; at most one failure a run
    # (libfiu's onetime), anywhere, the stream included.
    points = ["posix/io/%s/%s" % (group, point) for point, group in POINT_GROUPS.items()]
    for i in range(random_runs):
        n = rng.randrange(len(all_scenarios))
        s = all_scenarios[n]
        point, e, p = rng.choice(points), rng.choice(ERRNOS), rng.choice((0.01, 0.05, 0.3, 0.7))
        directory = os.path.join(base, "random")
        log = os.path.join(base, "faults.log")
        lay_out(directory, s.before)
        if os.path.exists(log):
            os.remove(log)
        command = "enable_random name=%s,probability=%s,failinfo=%d,onetime" % (point, p, e)
        status, stream = tools.run(directory, s.args, s.clock, fiu=[command], fault_log=log)
        _, fails = read_fault_log(log)
        label = "%s, random %s" % (s.name, command)
        if len(fails) > 1:
            figures.violated("%s: more than one failure: %r" % (label, fails))
            continue
        outcome, missing = None, None
        if fails:
            figures.faults += 1
            fpoint, target, k, error = fails[0]
            if error != e:
                figures.violated("%s: failed with errno %d" % (label, error))
                continue
            if target == "stdout":
                missing = k  # one line of the stream lost, nothing else
            else:
                outcome = table[(n, fpoint, k)][e]
        check_outcome(s, label + (", %s #%d" % (fails[0][0], fails[0][2]) if fails else ", no failure"), status,
                      stream, files_of(directory), outcome, missing)


# The errno values libfiu's POSIX module draws from for a failed write() when
# the test names none, and what a time-out's failed log write gives with each:
# a full disk, a quota or the file-size limit is a short count ("Disk full"), a
# device error the critical error ("Device I/O error"), any other refusal
# "Path/File access error". EINTR (4) is drawn too; the write is tried again.
EBADFD, EDQUOT, EFAULT, EFBIG, EINVAL = 77, 122, 14, 27, 22
WRITE_FAILURES = {EBADFD: 75, EDQUOT: 61, EFAULT: 75, EFBIG: 61, EINVAL: 75, EIO: 57, ENOSPC: 61}


def every_write_failing(tools, base, runs):
    """Every write fails (fiu-run -x -c 'enable name=posix/io/rw/write'), with
    an errno libfiu draws anew each time: runs differ only by the errno the
    log's write met, and each errno must always give the same answer."""
    s = next(x for x in scenarios() if x.name == "time-out, log with lines")
    directory = os.path.join(base, "every-write")
    log = os.path.join(base, "faults.log")
    seen = {}
    for _ in range(runs):
        lay_out(directory, s.before)
        if os.path.exists(log):
            os.remove(log)
        # On the real clock: under a frozen one libfiu draws the same errno
        # values in every run.
        status, stream = tools.run(directory, s.args, None, fiu=["enable name=posix/io/rw/write"], fault_log=log)
        figures.faults += 1
        _, fails = read_fault_log(log)
        on_log = [error for _, target, _, error in fails if target == LOG]
        label = "every write failing, the log's write with errno %s" % (on_log[-1:] or "none")
        if not on_log or on_log[-1] not in WRITE_FAILURES:
            figures.violated("%s: not a failure libfiu draws for write" % label)
            continue
        e = on_log[-1]
        seen.setdefault(e, set()).add(status)
        expect(status == WRITE_FAILURES[e], "%s: status %d, want %d" % (label, status, WRITE_FAILURES[e]))
        # Every write to the stream failed too: nothing reached it.
        expect(stream == b"", "%s: the stream holds %r" % (label, stream[-60:]))
        expect(files_of(directory) == s.before, "%s: the files changed" % label)
    print("every write failing: %d runs; by the errno of the log's write: %s" %
          (runs, ", ".join("%d -> %s" % (e, sorted(statuses)) for e, statuses in sorted(seen.items()))))


# --- Disks that fill up ---------------------------------------------------------

def full_disk_runs(tools, base):
    """The log and the time-in on a tmpfs of 16 KiB that fills up, and both
    as links to /dev/full."""
    mount_point = os.path.join(base, "tiny")
    os.makedirs(mount_point)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k,nr_inodes=64", "tmpfs", mount_point],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if not mounted:
        figures.skipped.append("tiny file system: mounting a tmpfs is not allowed here")
        print("skipped: a tmpfs cannot be mounted here (needs root in a namespace that may mount)")
    else:
        try:
            tiny_runs(tools, mount_point)
        finally:
            subprocess.run(["umount", mount_point])

    # /dev/full takes nothing: every write fails with ENOSPC.
    directory = os.path.join(base, "devfull")
    lay_out(directory, {TIME_IN: GENUINE})
    os.symlink("/dev/full", os.path.join(directory, LOG))
    status, stream = tools.run(directory, ["/o"], "13:05:10")
    expect(status == 61 and stream == BANNER + b"\r\n" + ENTRY + report(61, "0354"),
           "/o with the log on /dev/full: status %d, stream %r" % (status, stream[-60:]))
    expect(read(directory, TIME_IN) == GENUINE, "/o with the log on /dev/full changed the time-in")
    os.remove(os.path.join(directory, LOG))
    os.remove(os.path.join(directory, TIME_IN))
    os.symlink("/dev/full", os.path.join(directory, TIME_IN))
    status, stream = tools.run(directory, ["/i"], "12:34:56")
    expect(status == 61 and stream == BANNER + report(61, "022E"),
           "/i with the time-in on /dev/full: status %d, stream %r" % (status, stream[-60:]))
    expect(sorted(os.listdir(directory)) == [TIME_IN], "/i with the time-in on /dev/full made a file")


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def expect(holds, what):
    if not holds:
        figures.violated(what)


def fill(directory):
    """Fills the file system that holds `directory`: gives the filler's size."""
    path = os.path.join(directory, "filler")
    size = 0
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                size += f.write(b"\0" * 512)
            except OSError:
                break
    return size


def tiny_runs(tools, mount_point):
    page = 4096
    # The log ends exactly at a page: the entry needs a page the disk lacks,
    # DOS takes nothing, the log keeps all its lines.
    line = b"In > 08:00:00  Out > 09:00:00  Elapsed (min.) >  60\r\n"
    whole = (line * (page // len(line) + 1))[:page - 2] + b"\r\n"
    # Twenty bytes short of a page: the entry's first part fits in the last
    # page, the rest does not; DOS takes that part, and the program takes it
    # back out of the log.
    short = (line * (page // len(line) + 1))[:page - 22] + b"\r\n"
    for name, log in (("log at a page's end", whole), ("log inside a page", short)):
        directory = os.path.join(mount_point, "run")
        lay_out(directory, {TIME_IN: GENUINE, LOG: log})
        fill(directory)
        status, stream = tools.run(directory, ["/o"], "13:05:10")
        after = read(directory, LOG)
        figures.entries(1 if status == 0 else 0, 1 if status == 0 and after == log + ENTRY else 0)
        if status == 0:
            expect(after == log + ENTRY, "tiny disk, %s: a normal end without its entry" % name)
        else:
            expect(status == 61 and stream == BANNER + b"\r\n" + ENTRY + report(61, "0354"),
                   "tiny disk, %s: status %d, stream %r" % (name, status, stream[-60:]))
            expect(after == log, "tiny disk, %s: the log holds %r after its earlier lines, want nothing"
                   % (name, after[len(log):]))
        expect(read(directory, TIME_IN) == GENUINE, "tiny disk, %s: the time-in changed" % name)
        shutil.rmtree(directory)
    # A time-in on a full disk: the file is made (an inode, no data), cut, and
    # takes nothing.
    directory = os.path.join(mount_point, "run")
    lay_out(directory, {})
    fill(directory)
    status, stream = tools.run(directory, ["/i"], "12:34:56")
    expect(status == 61 and stream == BANNER + report(61, "022E"),
           "tiny disk, time-in: status %d, stream %r" % (status, stream[-60:]))
    expect(read(directory, TIME_IN) == b"", "tiny disk, time-in: the file holds %r" % read(directory, TIME_IN))
    shutil.rmtree(directory)
    # Over an earlier time-in: its new file finds no room, and the earlier
    # one stays whole; or, should it find room, the new one is whole.
    lay_out(directory, {TIME_IN: OLD_TIME_IN})
    fill(directory)
    status, stream = tools.run(directory, ["/i"], "12:34:56")
    now = read(directory, TIME_IN)
    expect((status == 61 and stream == BANNER + report(61, "022E") and now == OLD_TIME_IN) or
           (status == 0 and stream == BANNER and now == GENUINE),
           "tiny disk, time-in over an earlier one: status %d, stream %r, time-in %r" % (status, stream[-60:], now))
    expect(sorted(os.listdir(directory)) == ["filler", TIME_IN],
           "tiny disk, time-in over an earlier one: the directory holds %r" % sorted(os.listdir(directory)))
    shutil.rmtree(directory)


# --- Bad input --------------------------------------------------------------------

def bad_input_runs(tools, base, count, seed):
    """Time-in files and logs that no run of the program writes, and tails it
    does not take. The time-in and log must stay as they were whatever the
    time-in holds; a run that ends normally appends exactly one entry."""
    rng = random.Random(seed)
    fixed = [
        (b"", 62, "026B"), (b" 754.9333\r\n", 62, "0286"), (b"754.9333\n12:34:56\n", 62, "0286"),
        (b"%5\r\n12:34:56\r\n", 13, "029E"), (b"1E39\r\n12:34:56\r\n", 6, "029E"),
        (b"1E400\r\n12:34:56\r\n", 6, "029E"), (b"\x1a 754.9333\r\n12:34:56\r\n", 62, "026B"),
        (b"   \r\n", 62, "0286"), (b"abc\r\n12:34:56\r\n", 0, None), (b"754.9333,12:34:56\r\n", 0, None),
        (b'"quoted, text"\r\n"12:34:56"\r\n', 0, None), (b"\0\0\0\r\n\0\r\n", 0, None),
        (b"0" * 5000 + b"7\r\n12:34:56\r\n", 0, None),
    ]
    cases = [(data, code, location) for data, code, location in fixed]
    for _ in range(count):
        n = rng.choice((1, 2, 8, 30, 200, 700))
        alphabet = b' \r\n\t,"\x1a\x00%E.-+0123456789:abc\xff'
        cases.append((bytes(rng.choice(alphabet) for _ in range(n)), None, None))
    directory = os.path.join(base, "bad")
    for data, code, location in cases:
        log = rng.choice((None, OLD_LOG, LOG_1A, b"\x1a" * 11, bytes(rng.randrange(256) for _ in range(300))))
        before = {TIME_IN: data}
        if log is not None:
            before[LOG] = log
        lay_out(directory, before)
        status, stream = tools.run(directory, ["/o"], "13:05:10")
        figures.bad_inputs += 1
        files = files_of(directory)
        label = "bad time-in %r" % data[:40]
        expect(files.get(TIME_IN) == data, label + ": the time-in changed")
        if code is not None:
            expect(status == code, label + ": status %d, want %d" % (status, code))
            if code:
                expect(stream == BANNER + report(code, location), label + ": stream %r" % stream[-80:])
        if status == 0:
            shown = stream[len(BANNER) + 2:]
            expect(stream.startswith(BANNER + b"\r\n") and shown.endswith(b"\r\n"), label + ": no entry shown")
            # The entry in the log is the one shown, less what a redirected
            # stream does to control bytes; it lands where appending starts.
            new = files.get(LOG, b"")
            at = append_at(log or b"")
            expect(new[:at] == (log or b"")[:at], label + ": the log's earlier bytes changed")
            entry = new[at:at + max(len(new) - at, 0)]
            expect(b"  Out > 13:05:10  Elapsed (min.) > " in entry and entry.startswith(b"In > "),
                   label + ": the log gained %r" % entry[:80])
            figures.entries(1, 1 if b"  Out > 13:05:10  Elapsed (min.) > " in entry else 0)
        else:
            expect(status in MESSAGES and stream.endswith(report(status, stream[-6:-2].decode())),
                   label + ": status %d without its report (%r)" % (status, stream[-60:]))
            expect(files.get(LOG) == log, label + ": a failed run changed the log")
    # Tails that are no switch change nothing.
    for tail in (["/x"], ["/i now"], ["/io"], ["/ o"], ["x" * 200 + "/i"], ["\x01\x02/o\x7f"], ["-o"]):
        lay_out(directory, {TIME_IN: GENUINE, LOG: OLD_LOG})
        status, stream = tools.run(directory, tail, "13:05:10")
        figures.bad_inputs += 1
        # A tail longer than DOS holds is cut to 126 bytes, which may end in a switch.
        expect(status == 0, "tail %r: status %d" % (tail, status))
        if tail != ["x" * 200 + "/i"]:
            expect(stream == BANNER and files_of(directory) == {TIME_IN: GENUINE, LOG: OLD_LOG},
                   "tail %r changed something" % tail)


# --- Overlapping runs -----------------------------------------------------------------

def gated(tools, directory, runs, timeout=120):
    """Starts every (args, clock) of `runs` at once: each waits on a FIFO until
    all are started. Gives their (exit status, stream) in order."""
    gate = os.path.join(directory, "..", "gate")
    if os.path.exists(gate):
        os.remove(gate)
    os.mkfifo(gate)
    processes = []
    for i, (args, clock) in enumerate(runs):
        out = open(os.path.join(directory, "..", "out.%d" % i), "wb")
        env = tools.environment(clock)
        env["GATE"] = gate
        p = subprocess.Popen(["sh", "-c", 'read _ < "$GATE"; exec "$0" "$@"', tools.binary] + args, cwd=directory,
                             env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        processes.append((p, out))
    time.sleep(0.2)
    with open(gate, "wb"):
        pass  # opening and closing it lets every reader through at once
    results = []
    for i, (p, out) in enumerate(processes):
        status = p.wait(timeout=timeout)
        out.close()
        with open(out.name, "rb") as f:
            results.append((status, f.read()))
        os.remove(out.name)
    os.remove(gate)
    figures.runs += len(runs)
    return results


def overlap_runs(tools, base, time_outs, writers, rounds, seed):
    rng = random.Random(seed)
    # Many time-outs at once: every one waits its turn, none is lost.
    directory = os.path.join(base, "overlap")
    lay_out(directory, {TIME_IN: GENUINE})
    results = gated(tools, directory, [(["/o"], None)] * time_outs)
    log = read(directory, LOG)
    entries = ENTRY_RE.findall(log)
    lines = log.split(b"\r\n")[:-1]
    ended = sum(1 for status, _ in results if status == 0)
    for status, stream in results:
        # Past the bounded wait a run reports 70 and appends nothing.
        expect(status == 0 or (status == 70 and stream.endswith(report(70, "0338"))),
               "overlapping time-outs: status %d, %r" % (status, stream[-60:]))
    expect(len(lines) == len(entries) and ENTRY_RE.sub(b"", log) == b"",
           "overlapping time-outs: the log holds something besides whole entries")
    expect(all(clock_in == b"12:34:56" for clock_in, _ in entries), "overlapping time-outs: a wrong In > field")
    expect(read(directory, TIME_IN) == GENUINE, "overlapping time-outs: the time-in changed")
    figures.entries(ended, min(len(entries), ended))
    expect(len(entries) == ended, "overlapping time-outs: %d ended normally, the log holds %d entries"
           % (ended, len(entries)))
    print("overlap: %d time-outs at once, %d ended normally, %d entries" % (time_outs, ended, len(entries)))

    # Time-ins and time-outs interleaved: a time-out never reads a time-in
    # file half written. Each time-in has a second of its own, so each In >
    # field names the time-in it read.
    lay_out(directory, {TIME_IN: GENUINE})
    written = {b"12:34:56"}
    expected = 0
    for r in range(rounds):
        runs = []
        for w in range(writers):
            second = (r * writers + w) % 3600
            clock = "%02d:%02d:%02d" % (10 + second // 3600, second // 60 % 60, second % 60)
            if rng.random() < 0.5:
                runs.append((["/i"], clock))
                written.add(clock.encode())
            else:
                runs.append((["/o"], "23:00:00"))
        results = gated(tools, directory, runs)
        for (args, _), (status, stream) in zip(runs, results):
            expect(status == 0 or (status == 70 and stream.endswith(report(70, stream[-6:-2].decode()))),
                   "interleaved %s: status %d, %r" % (args[0], status, stream[-60:]))
            if args == ["/o"] and status == 0:
                expected += 1
        t = read(directory, TIME_IN)
        expect(re.fullmatch(rb" [0-9.]+\r\n\d\d:\d\d:\d\d\r\n", t) is not None,
               "interleaved: the time-in holds %r" % t)
    log = read(directory, LOG) if os.path.exists(os.path.join(directory, LOG)) else b""
    entries = ENTRY_RE.findall(log)
    expect(ENTRY_RE.sub(b"", log) == b"", "interleaved: the log holds something besides whole entries")
    strangers = [clock_in for clock_in, _ in entries if clock_in not in written]
    expect(not strangers, "interleaved: In > fields no time-in wrote: %r" % strangers[:5])
    figures.entries(expected, min(len(entries), expected))
    expect(len(entries) == expected, "interleaved: %d time-outs ended normally, %d entries" % (expected, len(entries)))
    print("interleaved: %d rounds of %d runs, %d time-outs ended normally, %d entries" %
          (rounds, writers, expected, len(entries)))


# --- Runs killed at random moments ------------------------------------------------

TIME_IN_RE = re.compile(rb" [0-9.E+-]+\r\n(\d\d:\d\d:\d\d)\r\n")


def kill_runs(tools, base, count, seed):
    """Time-ins and time-outs in one directory, each killed (SIGKILL) after a
    random delay within about the time a run takes. After each, the time-in
    is the earlier one or a new one, whole; the log holds every earlier byte
    and at most one new entry, whole, from the time-in that was there; the
    only other file allowed is the new file of a time-in killed before its
    rename. The last two runs are not killed and must end normally, leaving
    nothing else. The clock is the real one: a run killed with the fake clock
    preloaded would leave that clock's shared memory behind."""
    rng = random.Random(seed)
    directory = os.path.join(base, "killed")
    lay_out(directory, {TIME_IN: OLD_TIME_IN, LOG: OLD_LOG})
    env = tools.environment(None)

    def start(args):
        return subprocess.Popen([tools.binary] + args, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # How long a whole run takes here: the delays spread over a little more.
    took = []
    for _ in range(5):
        begun = time.monotonic()
        start(["/o"]).wait()
        took.append(time.monotonic() - begun)
    lay_out(directory, {TIME_IN: OLD_TIME_IN, LOG: OLD_LOG})
    span = sorted(took)[2] * 1.5
    left_behind = 0
    for i in range(count + 2):
        # The last two, not killed: a time-in, which makes its new file afresh,
        # and a time-out.
        args = ["/i"] if (rng.random() < 0.5 if i < count else i == count) else ["/o"]
        time_in, log = read(directory, TIME_IN), read(directory, LOG)
        p = start(args)
        last = i >= count
        if not last:
            time.sleep(rng.uniform(0, span))
            p.kill()
        status = p.wait()
        figures.runs += 1
        if not last:
            figures.kills += 1
            figures.cut_short += status == -signal.SIGKILL
        label = "killed %s #%d (status %d)" % (args[0], i, status)
        names = sorted(os.listdir(directory))
        left_behind += NEW_TIME_IN in names
        expect(names in ([LOG, TIME_IN], [NEW_TIME_IN, LOG, TIME_IN]) and not (last and NEW_TIME_IN in names),
               label + ": the directory holds %r" % names)
        now_time_in, now_log = read(directory, TIME_IN), read(directory, LOG)
        if args == ["/i"]:
            expect(now_time_in == time_in or TIME_IN_RE.fullmatch(now_time_in) is not None,
                   label + ": the time-in holds %r" % now_time_in)
            expect(now_log == log, label + ": the log changed")
            expect(status != 0 or TIME_IN_RE.fullmatch(now_time_in) is not None,
                   label + ": ended normally without a whole time-in")
        else:
            added = now_log[len(log):]
            m = ENTRY_RE.fullmatch(added)
            whole = TIME_IN_RE.fullmatch(time_in)
            expect(now_log.startswith(log), label + ": the log lost earlier bytes")
            expect(added == b"" or (m is not None and whole is not None and m.group(1) == whole.group(1)),
                   label + ": the log gained %r" % added)
            expect(now_time_in == time_in, label + ": the time-in changed")
            if status == 0:
                figures.entries(1, 1 if m is not None else 0)
    print("killed: %d runs, %d of them cut short; a new time-in file left behind after %d runs" %
          (figures.kills, figures.cut_short, left_behind))


# --- A second user's links and files ------------------------------------------------

def as_user(user):
    return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups"]


def second_user_runs(tools, base):
    """As root among another user's files (nobody's): a link that user
    planted is never followed, whatever it leads to, and its target never
    changes; a chain through it neither; root replacing that user's time-in
    leaves it theirs. As that user: their own links work, root's do not."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        figures.skipped.append("second user: needs root and setpriv")
        print("skipped: the second user's runs need root and setpriv")
        return
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        figures.skipped.append("second user: there is no user nobody")
        return
    os.chmod(base, 0o755)
    # The program and the files root keeps, where the second user may not write.
    binary = os.path.join(base, "vornik")
    shutil.copy(tools.binary, binary)
    os.chmod(binary, 0o755)
    secret = os.path.join(base, "secret")
    with open(secret, "wb") as f:
        f.write(b"root's own\n")
    directory = os.path.join(base, "theirs")

    def theirs(files, links):
        lay_out(directory, files)
        os.chown(directory, nobody.pw_uid, nobody.pw_gid)
        for name, target, owner in links:
            os.symlink(target, os.path.join(directory, name))
            if owner is not None:
                os.lchown(os.path.join(directory, name), owner.pw_uid, owner.pw_gid)

    def run(args, clock, user=None):
        saved, tools.binary = tools.binary, binary
        try:
            figures.second_user += 1
            return tools.run(directory, args, clock, user=user)
        finally:
            tools.binary = saved

    root = pwd.getpwuid(0)
    cases = [
        ("their link as the time-in, /i", {}, [(TIME_IN, secret, nobody)], ["/i"], None, 75, "01F6"),
        ("their link as the time-in, /o", {}, [(TIME_IN, secret, nobody)], ["/o"], None, 75, "0255"),
        ("their link as the log", {TIME_IN: GENUINE}, [(LOG, secret, nobody)], ["/o"], None, 75, "0338"),
        ("root's link to their link", {}, [(TIME_IN, "hop", root), ("hop", secret, nobody)], ["/i"], None, 75,
         "01F6"),
        ("their link to root's link", {}, [(TIME_IN, "hop", nobody), ("hop", secret, root)], ["/i"], None, 75,
         "01F6"),
        ("as them, root's link", {TIME_IN: GENUINE}, [(LOG, "their.log", root)], ["/o"], nobody, 75, "0338"),
    ]
    # The targets are the test's own files, never a system file: a program that
    # still followed such a link would cut it.
    for what, files, links, args, user, code, location in cases:
        theirs(files, links)
        before = os.lstat(secret), open(secret, "rb").read()
        status, stream = run(args, "13:05:10" if args == ["/o"] else "12:34:56", user)
        want = BANNER + (b"\r\n" + ENTRY if location in ("0338", "0354") else b"") + report(code, location)
        expect(status == code and stream == want, "second user, %s: status %d, stream %r" % (what, status, stream[-60:]))
        after = os.lstat(secret), open(secret, "rb").read()
        expect(after[1] == before[1] and after[0].st_mtime_ns == before[0].st_mtime_ns and
               after[0].st_ino == before[0].st_ino, "second user, %s: root's file changed" % what)
        expect(sorted(os.listdir(directory)) == sorted(list(files) + [n for n, _, _ in links]),
               "second user, %s: the directory holds %r" % (what, sorted(os.listdir(directory))))
        expect(all(os.path.islink(os.path.join(directory, n)) for n, _, _ in links),
               "second user, %s: a link is no longer a link" % what)

    # Their own links work for them: a log kept in a directory of theirs.
    theirs({TIME_IN: GENUINE}, [])
    os.makedirs(os.path.join(directory, "logs"))
    os.chown(os.path.join(directory, "logs"), nobody.pw_uid, nobody.pw_gid)
    subprocess.run(as_user(nobody) + ["ln", "-s", "logs/kept.log", LOG], cwd=directory, check=True)
    subprocess.run(as_user(nobody) + ["touch", "logs/kept.log"], cwd=directory, check=True)
    status, stream = run(["/o"], "13:05:10", nobody)
    expect(status == 0 and read(os.path.join(directory, "logs"), "kept.log") == ENTRY and
           os.path.islink(os.path.join(directory, LOG)),
           "second user, their own link as the log: status %d, stream %r" % (status, stream[-60:]))
    figures.entries(1, 1 if status == 0 else 0)

    # Root's time-in in their directory, of theirs: replaced, still theirs.
    theirs({TIME_IN: OLD_TIME_IN}, [])
    path = os.path.join(directory, TIME_IN)
    os.chown(path, nobody.pw_uid, nobody.pw_gid)
    os.chmod(path, 0o640)
    status, stream = run(["/i"], "12:34:56")
    st = os.stat(path)
    expect(status == 0 and read(directory, TIME_IN) == GENUINE and st.st_uid == nobody.pw_uid and
           st.st_gid == nobody.pw_gid and stat.S_IMODE(st.st_mode) == 0o640,
           "second user, root's time-in over theirs: status %d, owner %d, mode %o" %
           (status, st.st_uid, stat.S_IMODE(st.st_mode)))
    shutil.rmtree(directory)
    print("second user: %d runs" % figures.second_user)


# --- Odd kinds of file, under a time-out ----------------------------------------------

def odd_file_runs(tools, base):
    """FIFOs (with and without another program at their other end), a socket
    and devices as either file: each run ends within its time-out with its
    report, and nothing is written where it should not be."""
    directory = os.path.join(base, "odd")

    def fifo(name):
        os.mkfifo(os.path.join(directory, name))

    def unix_socket(name):
        s = socket.socket(socket.AF_UNIX)
        s.bind(os.path.join(directory, name))
        s.close()

    def device(target):
        return lambda name: os.symlink(target, os.path.join(directory, name))

    held = []

    def fifo_held(mode):
        def make(name):
            fifo(name)
            # The other end open, as a program reading or writing it would.
            held.append(os.open(os.path.join(directory, name), mode | os.O_NONBLOCK))
        return make

    refused = 75
    cases = [
        ("a FIFO as the time-in, /i", TIME_IN, fifo, {}, ["/i"], refused, "01F6"),
        ("a FIFO as the time-in, /o", TIME_IN, fifo, {}, ["/o"], refused, "0255"),
        ("a FIFO as the log", LOG, fifo, {TIME_IN: GENUINE}, ["/o"], refused, "0338"),
        ("a FIFO with a writer as the time-in", TIME_IN, fifo_held(os.O_RDWR), {}, ["/o"], refused, "0255"),
        ("a FIFO with a reader as the log", LOG, fifo_held(os.O_RDONLY), {TIME_IN: GENUINE}, ["/o"], refused,
         "0338"),
        ("a socket as the time-in", TIME_IN, unix_socket, {}, ["/o"], refused, "0255"),
        ("a socket as the log", LOG, unix_socket, {TIME_IN: GENUINE}, ["/o"], refused, "0338"),
        ("/dev/zero as the time-in", TIME_IN, device("/dev/zero"), {}, ["/o"], refused, "026B"),
        ("/dev/urandom as the time-in", TIME_IN, device("/dev/urandom"), {}, ["/o"], None, None),
        ("/dev/null as the time-in", TIME_IN, device("/dev/null"), {}, ["/o"], 62, "026B"),
        ("/dev/null as the log", LOG, device("/dev/null"), {TIME_IN: GENUINE}, ["/o"], 0, None),
        ("/dev/zero as the log", LOG, device("/dev/zero"), {TIME_IN: GENUINE}, ["/o"], 0, None),
        ("/dev/full as the log", LOG, device("/dev/full"), {TIME_IN: GENUINE}, ["/o"], 61, "0354"),
    ]
    for what, name, make, files, args, code, location in cases:
        lay_out(directory, files)
        make(name)
        try:
            status, stream = tools.run(directory, args, "13:05:10" if args == ["/o"] else "12:34:56", timeout=10)
        except subprocess.TimeoutExpired:
            figures.violated("odd files, %s: no end within 10 s" % what)
            continue
        finally:
            while held:
                os.close(held.pop())
        figures.odd_files += 1
        label = "odd files, %s" % what
        if code is None:
            # Random bytes: a report of some kind, or an entry of two fields.
            expect(status in MESSAGES or status == 0, label + ": status %d" % status)
        elif code == 0:
            expect(status == 0 and stream == BANNER + b"\r\n" + ENTRY, label + ": status %d" % status)
        else:
            shown = BANNER + (b"\r\n" + ENTRY if location in ("0338", "0354") else b"")
            expect(status == code and stream == shown + report(code, location),
                   label + ": status %d, stream %r" % (status, stream[-60:]))
        # A time-out that ended normally made its log.
        made = [LOG] if status == 0 and LOG not in files and name != LOG else []
        expect(sorted(os.listdir(directory)) == sorted(list(files) + [name] + made),
               label + ": the directory holds %r" % sorted(os.listdir(directory)))
        for kept, data in files.items():
            expect(read(directory, kept) == data, label + ": %s changed" % kept)
    shutil.rmtree(directory)
    print("odd files: %d runs" % figures.odd_files)


# --- Another program's lock ------------------------------------------------------------

def lock_runs(tools, base):
    """Another program holds either file for 8 s, past the wait of about five
    seconds: the run reports "Permission denied" once, after one wait, and
    changes nothing; a run after the lock is let go ends normally. The two
    files are tried at once, in two directories."""
    results = {}

    def held(name, files, args, clock):
        directory = os.path.join(base, "locked-" + name)
        lay_out(directory, files)
        with open(os.path.join(directory, name), "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            release = threading.Timer(8, lambda: fcntl.flock(f, fcntl.LOCK_UN))
            release.start()
            results[name] = (directory, tools.run(directory, args, clock))
            release.join()
        results[name] += (tools.run(directory, args, clock),)

    runs = [threading.Thread(target=held, args=(LOG, {TIME_IN: GENUINE, LOG: OLD_LOG}, ["/o"], "13:05:10")),
            threading.Thread(target=held, args=(TIME_IN, {TIME_IN: OLD_TIME_IN}, ["/i"], "12:34:56"))]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    for name, location, before in ((LOG, "0338", OLD_LOG), (TIME_IN, "01F6", OLD_TIME_IN)):
        directory, (status, stream), (then, _) = results[name]
        figures.locks += 1
        shown = BANNER + (b"\r\n" + ENTRY if name == LOG else b"")
        expect(status == 70 and stream == shown + report(70, location),
               "%s held by another program: status %d, stream %r" % (name, status, stream[-60:]))
        expect(then == 0, "%s let go: status %d" % (name, then))
    expect(read(results[LOG][0], LOG) == OLD_LOG + ENTRY, "the log held by another program: %r" %
           read(results[LOG][0], LOG)[-80:])
    expect(read(results[TIME_IN][0], TIME_IN) == GENUINE, "the time-in held by another program: %r" %
           read(results[TIME_IN][0], TIME_IN))
    figures.entries(1, 1 if read(results[LOG][0], LOG) == OLD_LOG + ENTRY else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scale", type=int, default=1, help="multiplies the counts of the random parts")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("RELIABILITY_SEED", "1")))
    every = ("faults", "disks", "bad", "overlap", "kills", "users", "odd", "locks")
    parser.add_argument("--only", choices=every, action="append")
    a = parser.parse_args()
    sections = a.only or list(every)
    work = tempfile.mkdtemp(prefix="vornik-reliability-")
    started = time.monotonic()
    try:
        tools = Tools(os.path.abspath(a.binary), work)
        print("seed %d, scale %d" % (a.seed, a.scale))
        if "faults" in sections:
            if tools.have_fiu and tools.faketime:
                fault_runs(tools, work, 200 * a.scale, a.seed)
                every_write_failing(tools, work, 40 * a.scale)
            else:
                figures.skipped.append("faults: fiu-run, libfiu-dev or libfaketime missing")
        if "disks" in sections:
            full_disk_runs(tools, work)
        if "bad" in sections:
            bad_input_runs(tools, work, 60 * a.scale, a.seed)
        if "overlap" in sections:
            overlap_runs(tools, work, 100, 8, 10 * a.scale, a.seed)
        if "kills" in sections:
            kill_runs(tools, work, 300 * a.scale, a.seed)
        if "users" in sections:
            second_user_runs(tools, work)
        if "odd" in sections:
            odd_file_runs(tools, work)
        if "locks" in sections:
            lock_runs(tools, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lost = figures.entries_expected - figures.entries_found
    for s in figures.skipped:
        print("skipped: " + s)
    print("runs %d, faults injected %d, bad inputs tried %d, runs killed %d (%d cut short), second-user runs %d, "
          "odd files %d, held locks %d, entries expected %d, found %d, lost %d, violations %d (%.0f s)"
          % (figures.runs, figures.faults, figures.bad_inputs, figures.kills, figures.cut_short, figures.second_user,
             figures.odd_files, figures.locks, figures.entries_expected, figures.entries_found, lost,
             len(figures.violations), time.monotonic() - started))
    return 1 if figures.violations or lost else 0


if __name__ == "__main__":
    sys.exit(main())
