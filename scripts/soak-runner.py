#!/usr/bin/env python3
"""Runs every test of one built configuration many times, many at once, the
way ctest runs them: the same command line, environment, working directory
and timeout, fixtures set up and cleaned up around the tests that need them,
resource locks held. Driven by scripts/soak.sh; see there for the options.

Every failed run keeps its full output; a run that passed leaves nothing."""

import argparse
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import time

# Where the Windows tests' environment names their Wine prefix.
PREFIX_VARIABLE = "MVB_WINEPREFIX"
FINISHED_AND_PASSED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "finished-and-passed.sh")


def finished_and_passed(log_path):
    """The program's last own line is GoogleTest's verdict that all passed
    (the rule that wine-run.sh retries by)."""
    return subprocess.run(["bash", FINISHED_AND_PASSED, log_path]).returncode == 0


class Test:
    def __init__(self, name, command, properties):
        self.name = name
        self.command = list(command)
        self.timeout = float(properties.get("TIMEOUT", 1500))
        self.cwd = properties.get("WORKING_DIRECTORY", os.getcwd())
        self.environment = dict(item.split("=", 1) for item in properties.get("ENVIRONMENT", []))
        self.fixtures_setup = properties.get("FIXTURES_SETUP", [])
        self.fixtures_cleanup = properties.get("FIXTURES_CLEANUP", [])
        self.fixtures_required = properties.get("FIXTURES_REQUIRED", [])
        self.locks = properties.get("RESOURCE_LOCK", [])
        self.runs = 0
        self.seconds = 0.0  # summed over its runs
        self.failures = []  # (run number, what happened, log path)


def load_tests(build_dir, extra_args, programs):
    listing = subprocess.run(
        ["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
        check=True, capture_output=True, text=True).stdout
    tests = []
    for entry in json.loads(listing)["tests"]:
        if "command" not in entry:
            continue  # a test whose program is not built: ctest reports it, not us
        properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
        test = Test(entry["name"], entry["command"], properties)
        test.command += extra_args.get(test.name, [])
        tests.append(test)
    for name, command in programs:
        tests.append(Test(name, ["bash", "-c", command], {"WORKING_DIRECTORY": os.getcwd()}))
    unknown = set(extra_args) - {t.name for t in tests}
    if unknown:
        sys.exit("soak: --args names no test of %s: %s" % (build_dir, ", ".join(sorted(unknown))))
    return tests


def select(tests, include, exclude):
    """The tests matching the filters, with the fixtures they need (as ctest)."""
    chosen = [t for t in tests
              if (not include or re.search(include, t.name))
              and not (exclude and re.search(exclude, t.name))]
    needed = {f for t in chosen for f in t.fixtures_required}
    for t in tests:
        if t not in chosen and set(t.fixtures_setup + t.fixtures_cleanup) & needed:
            chosen.append(t)
    return chosen


class Run:
    def __init__(self, test, number, log_dir, evidence_dir, lane_environment):
        self.test = test
        self.number = number
        self.log_path = os.path.join(log_dir, "%s-%04d.log" % (test.name, number))
        environment = dict(os.environ)
        environment.update(test.environment)
        environment.update(lane_environment)
        environment.setdefault("MVB_WINE_EVIDENCE", evidence_dir)
        self.log = open(self.log_path, "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            test.command, cwd=test.cwd, env=environment, stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.timed_out = False

    def poll(self):
        status = self.process.poll()
        if status is None and time.monotonic() - self.started > self.test.timeout:
            self.timed_out = True
            os.killpg(self.process.pid, signal.SIGKILL)
            status = self.process.wait()
        if status is None:
            return None
        # What the run started is left alone, as ctest does: Wine starts the
        # prefix's desktop process (explorer.exe) from whichever program needs
        # it first, and the other programs of the prefix go on using it.
        self.log.close()
        return status

    def verdict(self, status):
        if self.timed_out:
            return "timeout after %ds" % self.test.timeout
        if status == 0:
            return None
        if status < 0:
            name = signal.Signals(-status).name
            if finished_and_passed(self.log_path):
                return "%s after its last line (every test had passed)" % name
            return "%s before finishing" % name
        return "exit status %d" % status


class Lane:
    """Runs that must keep an order among themselves. A run whose test holds a
    resource lock waits while another run of the lane holds that lock."""

    def __init__(self, environment=None):
        self.pending = []  # lists of (test, number): a phase starts when the last one ended
        self.running = 0
        self.held = set()
        self.environment = environment or {}  # over the tests' own, for each run

    def add_phase(self, runs):
        runs = list(runs)
        if runs:
            self.pending.append(runs)

    def next_run(self, serial):
        if not self.pending:
            return None
        if serial and self.running:
            return None
        phase = self.pending[0]
        if not phase:
            if self.running:
                return None
            self.pending.pop(0)
            return self.next_run(serial)
        for index, (test, _) in enumerate(phase):
            if not self.held & set(test.locks):
                return phase.pop(index)
        return None

    def started(self, test):
        self.running += 1
        self.held |= set(test.locks)

    def ended(self, test):
        self.running -= 1
        self.held -= set(test.locks)

    def done(self):
        return not self.pending and not self.running


def interleaved(tests, runs):
    return [(t, n) for n in range(1, runs + 1) for t in tests]


def shares(runs, slots):
    """The run numbers 1..runs dealt out to `slots` lanes, in turn."""
    return [list(range(slot, runs + 1, slots)) for slot in range(1, slots + 1)]


def prefix_of(members):
    """The one Wine prefix that every test of a lane names, or None."""
    prefixes = {t.environment.get(PREFIX_VARIABLE) for t in members}
    return prefixes.pop() if len(prefixes) == 1 and None not in prefixes else None


def slot_environments(members, slots, clone):
    """One environment per slot: with more than one, each slot's runs get a
    private copy of the prefix that the lane's tests share, so that every slot
    is a ctest run of its own. A lane with no prefix of its own stays one."""
    prefix = prefix_of(members)
    if slots == 1 or prefix is None:
        return [{}]
    return [{PREFIX_VARIABLE: clone("%s-soak%d" % (os.path.basename(prefix), slot))}
            for slot in range(1, slots + 1)]


def plan(tests, runs, batch, slots=1, clone=None):
    """Lanes: free runs; per resource lock outside fixtures, serial lanes; per
    fixture, lanes of set-up / batch of dependants / clean-up cycles. Locked
    and fixture lanes are dealt out to `slots` private prefixes."""
    lanes = []
    fixtures = sorted({f for t in tests for f in t.fixtures_required + t.fixtures_setup + t.fixtures_cleanup})
    in_fixture = set()
    for fixture in fixtures:
        setup = [t for t in tests if fixture in t.fixtures_setup]
        cleanup = [t for t in tests if fixture in t.fixtures_cleanup]
        users = [t for t in tests if fixture in t.fixtures_required and t not in setup + cleanup]
        in_fixture.update(setup + cleanup + users)
        environments = slot_environments(setup + cleanup + users, slots, clone)
        cycle_number = 0
        for environment, numbers in zip(environments, shares(runs, len(environments))):
            lane = Lane(environment)
            cycles = max(1, math.ceil(len(numbers) / batch)) if users else len(numbers)
            for cycle in range(cycles):
                cycle_number += 1
                lane.add_phase((t, cycle_number) for t in setup)
                lane.add_phase((t, n) for n in numbers[cycle * batch:(cycle + 1) * batch] for t in users)
                lane.add_phase((t, cycle_number) for t in cleanup)
            lanes.append((lane, False, "fixture"))
    locks = {}
    for t in tests:
        if t in in_fixture:
            continue
        if t.locks:
            locks.setdefault(t.locks[0], []).append(t)
    for name, members in sorted(locks.items()):
        environments = slot_environments(members, slots, clone)
        for environment, numbers in zip(environments, shares(runs, len(environments))):
            lane = Lane(environment)
            lane.add_phase((t, n) for n in numbers for t in members)
            lanes.append((lane, True, "main"))
    free = Lane()
    free.add_phase(interleaved([t for t in tests if t not in in_fixture and not t.locks], runs))
    lanes.append((free, False, "main"))
    return lanes


def prefix_cloner(template, directory):
    """Makes private prefixes from a booted one: the registry files copied,
    the rest hard-linked (Wine only reads it)."""
    def clone(name):
        target = os.path.join(directory, name)
        if os.path.exists(target):
            shutil.rmtree(target)
        os.makedirs(directory, exist_ok=True)
        subprocess.run(["cp", "-al", template, target], check=True)
        for entry in os.listdir(template):
            source = os.path.join(template, entry)
            if entry.endswith(".reg") and os.path.isfile(source):
                os.unlink(os.path.join(target, entry))
                shutil.copy2(source, os.path.join(target, entry))
        return target
    return clone


def soak(tests, lanes, limits, log_dir, evidence_dir, keep, running):
    """Runs every planned run; `running` holds (run, lane) of those in flight.
    `limits` caps the runs at once of each pool of lanes: fixtures' dependants
    mostly wait, so they may have a pool of their own."""
    started = time.monotonic()
    last_report = started
    total = sum(len(p) for lane, _, _ in lanes for p in lane.pending)
    in_flight = {pool: 0 for pool in limits}
    finished = 0
    failed = 0
    turn = 0
    while running or not all(lane.done() for lane, _, _ in lanes):
        progressed = True
        while progressed:
            progressed = False
            # Each lane in turn goes first, so no lane takes every free slot.
            turn = (turn + 1) % len(lanes)
            for lane, serial, pool in lanes[turn:] + lanes[:turn]:
                if in_flight[pool] >= limits[pool]:
                    continue
                item = lane.next_run(serial)
                if item is None:
                    continue
                test, number = item
                running.append((Run(test, number, log_dir, evidence_dir, lane.environment), lane, pool))
                lane.started(test)
                in_flight[pool] += 1
                progressed = True
        time.sleep(0.05)
        still = []
        for run, lane, pool in running:
            status = run.poll()
            if status is None:
                still.append((run, lane, pool))
                continue
            lane.ended(run.test)
            in_flight[pool] -= 1
            finished += 1
            run.test.runs += 1
            run.test.seconds += time.monotonic() - run.started
            verdict = run.verdict(status)
            if verdict is None:
                if not keep:
                    os.unlink(run.log_path)
            else:
                failed += 1
                run.test.failures.append((run.number, verdict, run.log_path))
                print("soak: FAILED %s run %d: %s (output: %s)" % (run.test.name, run.number, verdict, run.log_path),
                      flush=True)
        running[:] = still
        now = time.monotonic()
        if now - last_report >= 60:
            last_report = now
            print("soak: %d of %d runs done, %d failed, %ds" % (finished, total, failed, now - started), flush=True)
    return time.monotonic() - started


def tail(path, lines):
    with open(path, "r", errors="replace") as log:
        return log.read().splitlines()[-lines:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--jobs", type=int, required=True)
    parser.add_argument("--batch", type=int, required=True)
    parser.add_argument("--fixture-jobs", type=int)
    parser.add_argument("--include")
    parser.add_argument("--exclude")
    parser.add_argument("--args", action="append", default=[], metavar="TEST=ARGS")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=COMMAND")
    parser.add_argument("--out", required=True)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--slots", type=int, default=1)
    parser.add_argument("--prefix-template")
    options = parser.parse_args()

    extra_args = {}
    for item in options.args:
        name, _, words = item.partition("=")
        extra_args.setdefault(name, []).extend(words.split())
    programs = [tuple(item.split("=", 1)) for item in options.program]
    tests = select(load_tests(options.build_dir, extra_args, programs), options.include, options.exclude)
    if not tests:
        sys.exit("soak: %s: no test selected" % options.name)

    log_dir = os.path.join(options.out, "logs")
    evidence_dir = os.path.join(options.out, "wine-evidence")
    os.makedirs(log_dir, exist_ok=True)
    clone = None
    if options.slots > 1:
        if not options.prefix_template:
            sys.exit("soak: --slots needs --prefix-template")
        clone = prefix_cloner(options.prefix_template, os.path.join(options.out, "prefixes"))
    lanes = plan(tests, options.runs, options.batch, options.slots, clone)
    fixture_jobs = options.fixture_jobs or options.jobs
    at_once = "-j %d -J %d -s %d" % (options.jobs, fixture_jobs, options.slots)
    print("soak: %s: %s, %d runs each, %s" % (
        options.name, " ".join(t.name for t in tests), options.runs, at_once), flush=True)
    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    running = []
    started = time.monotonic()
    stopped = False
    try:
        limits = {"main": options.jobs, "fixture": fixture_jobs}
        elapsed = soak(tests, lanes, limits, log_dir, evidence_dir, options.keep, running)
    except KeyboardInterrupt:
        # Stopped early: the figures so far still count.
        elapsed = time.monotonic() - started
        stopped = True
    finally:
        # Stopped early: the runs in flight end with us, not after us.
        for run, _, _ in running:
            try:
                os.killpg(run.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    lines = ["soak: %s: %d runs in %dm%02ds at %s%s" % (
        options.name, sum(t.runs for t in tests), elapsed // 60, elapsed % 60, at_once,
        " (stopped before the end)" if stopped else "")]
    for t in tests:
        lines.append("  %-34s %4d runs, %d failed, %.1fs a run" % (
            t.name, t.runs, len(t.failures), t.seconds / t.runs if t.runs else 0))
    for t in tests:
        for number, verdict, path in t.failures:
            lines.append("")
            lines.append("%s run %d: %s" % (t.name, number, verdict))
            lines.append("  output: %s" % path)
            lines.extend("  | " + line for line in tail(path, 15))
    if os.path.isdir(evidence_dir):
        crashes = sorted(f for f in os.listdir(evidence_dir) if f.endswith(".crash"))
        if crashes:
            lines.append("")
            lines.append("Wine crash records (%s):" % evidence_dir)
            lines.extend("  " + c for c in crashes)
    failures = sum(len(t.failures) for t in tests)
    ledger = os.environ.get("MVB_WINE_RETRY_LEDGER")
    retries = 0
    if ledger and os.path.exists(ledger):
        with open(ledger) as entries:
            retried = entries.read().splitlines()
        retries = len(retried)
        if retried:
            lines.append("")
            lines.append("Retried once after passing and then dying on exit:")
            lines.extend("  " + entry for entry in retried)
    lines.append("soak: %s: %d runs, %d failed%s" % (options.name, sum(t.runs for t in tests), failures,
                                                    ", %d retried" % retries if ledger else ""))
    report = "\n".join(lines)
    print(report, flush=True)
    with open(os.path.join(options.out, "summary.txt"), "w") as summary:
        summary.write(report + "\n")
    return 1 if failures or stopped else 0


if __name__ == "__main__":
    sys.exit(main())
