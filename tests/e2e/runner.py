"""Runs the test_*.py modules beside this file (or those whose file name matches the first
argument) and ends with the line "e2e: N passed, N failed, N skipped".

Each module runs in a process of its own with its own private D-Bus session, its own unlocked
gnome-keyring and a fresh HOME: tokens a module stores, an app instance that is slow to go away
or a name left on the bus cannot reach the next module. The modules share the X display and one
platform stand-in, which is reset between them. Whatever a module leaves running is ended with
its process group before the next one starts.
"""
import fnmatch
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from procs import processes

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from sim import DEV_PORT, SHARED_ENV, Sim, SimError  # noqa: E402

# A module that hangs must not hold the whole run: the slowest takes about two minutes.
MODULE_TIME_LIMIT = 20 * 60
KEYRING_PASSWORD = "e2e-keyring"
SESSION_SERVICES = ("dbus-daemon", "at-spi", "gnome-keyring")


def run_module(name, result_path):
    """Inside the module's own D-Bus session: the keyring, then the module's tests."""
    # The daemon hands its variables back on standard output and runs on in the background.
    started = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                             input=KEYRING_PASSWORD, capture_output=True, text=True, timeout=30)
    for line in started.stdout.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            os.environ[key] = value
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    with open(result_path, "w") as f:
        json.dump({"passed": result.testsRun - failed - skipped, "failed": failed, "skipped": skipped}, f)
    return 1 if failed else 0


def module_env(name):
    home = tempfile.mkdtemp(prefix=f"e2e-{name}-home-")
    runtime = tempfile.mkdtemp(prefix=f"e2e-{name}-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    for inherited in ("DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"):
        env.pop(inherited, None)
    return env


def group_members(pgid):
    """The command names of the live processes in a process group."""
    return [p.comm for p in processes() if p.pgrp == pgid and p.state != "Z"]


def end_group(pgid):
    """Ends what is left of a module's process group and names it."""
    left = group_members(pgid)
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return left


def start_shared_stand_in():
    try:
        sim = Sim(port=DEV_PORT)
    except SimError as e:
        print(f"e2e: no shared platform stand-in ({e}); modules start their own", file=sys.stderr)
        return None
    os.environ[SHARED_ENV] = json.dumps({"port": sim.port, "pid": sim.proc.pid, "log": sim.log.name})
    # Offline until a module asks for it: a module without a stand-in of its own finds no server.
    sim.offline(True)
    return sim


def reset_stand_in(sim):
    try:
        sim.reset()
        sim.offline(True)
        return True
    except (OSError, SimError) as e:
        print(f"e2e: the platform stand-in could not be reset: {e}", file=sys.stderr)
        return False


def main(pattern):
    modules = sorted(n[:-3] for n in os.listdir(here)
                     if n.endswith(".py") and fnmatch.fnmatch(n, pattern) and n.startswith("test"))
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    started = time.monotonic()
    sim = start_shared_stand_in() if modules else None
    try:
        for name in modules:
            with tempfile.NamedTemporaryFile(prefix=f"e2e-{name}-", suffix=".json", delete=False) as f:
                result_path = f.name  # stays empty unless the module gets to the end
            child = subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                                      "--module", name, result_path],
                                     env=module_env(name), start_new_session=True)
            try:
                child.wait(MODULE_TIME_LIMIT)
            except subprocess.TimeoutExpired:
                print(f"e2e: {name} did not finish within {MODULE_TIME_LIMIT} s; ended", file=sys.stderr)
            # The session's own services go away with its bus on their own; anything else is news.
            left = [n for n in end_group(child.pid) if not n.startswith(SESSION_SERVICES)]
            if left:
                print(f"e2e: {name} left {', '.join(sorted(left))} running; ended", file=sys.stderr)
            child.wait()
            try:
                with open(result_path) as f:
                    counts = json.load(f)
                os.unlink(result_path)
            except (OSError, ValueError):
                print(f"e2e: {name} ended without a result (exit status {child.returncode})", file=sys.stderr)
                counts = {"failed": 1}
            for key in totals:
                totals[key] += counts.get(key, 0)
            if sim and not reset_stand_in(sim):
                sim.stop()
                sim = start_shared_stand_in()
    finally:
        if sim:
            sim.stop()
    print(f"e2e: {len(modules)} modules in {time.monotonic() - started:.0f} s", file=sys.stderr)
    print(f"e2e: {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped")
    return 1 if totals["failed"] else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--module":
        sys.exit(run_module(sys.argv[2], sys.argv[3]))
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "test_*.py"))
