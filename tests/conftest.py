import contextlib
import os
import pathlib
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("APP_BUILD_DIR", ROOT / "build"))

# Everything a run writes (the account store, every tmp_path) lives below one
# folder of this session, removed when the session ends: the stores hold
# cookies and wskeys, and pytest itself keeps old tmp_path folders around.
SESSION = pathlib.Path(tempfile.mkdtemp(prefix="trialdesk-tests-"))

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# The account store and settings live below this directory; never the user's own.
os.environ["TRIALDESK_HOME"] = str(SESSION / "home")

sys.path.insert(0, str(BUILD))

import app  # noqa: E402

if pathlib.Path(app.__file__).parent != BUILD / "app":
    raise RuntimeError(f"tests must run against the built package in {BUILD}, not {app.__file__}")


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    # Before the tmp_path factory reads it; a --basetemp given by hand wins.
    if config.option.basetemp is None:
        config.option.basetemp = str(SESSION / "tmp")


def pytest_unconfigure(config):
    shutil.rmtree(SESSION, ignore_errors=True)


def main_window_geometry(display, title="Form"):
    """(width, height) of the shown main window on `display`, else None."""
    seen = subprocess.run(["xwininfo", "-display", display, "-name", title],
                          capture_output=True, text=True, timeout=30)
    if seen.returncode != 0 or "Map State: IsViewable" not in seen.stdout:
        return None
    fields = dict(line.strip().split(": ", 1) for line in seen.stdout.splitlines() if ": " in line)
    return int(fields["Width"]), int(fields["Height"])


def wait_for(condition, timeout):
    """The first true value of condition(), or its last value once `timeout` s have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def display_numbers_in_use():
    """Display numbers with an X socket in the kernel's table of Unix sockets:
    a file, or a name in the abstract namespace, which a server in another
    mount namespace (a chroot, a container) sharing the network holds with no
    file here."""
    with open("/proc/net/unix") as table:
        paths = [line.split()[-1] for line in table.readlines()[1:] if len(line.split()) > 7]
    return {int(match[1]) for path in paths if (match := re.fullmatch(r"@?/tmp/\.X11-unix/X(\d+)", path))}


def unused_display_number(start=90):
    """A display number no X server holds: no socket file, no lock file, no abstract socket."""
    in_use = display_numbers_in_use()
    for number in range(start, start + 60):
        if (number not in in_use and not os.path.exists(f"/tmp/.X11-unix/X{number}")
                and not os.path.exists(f"/tmp/.X{number}-lock")):
            return number
    raise RuntimeError("no free display number")


def announced_display(announcements, server, timeout):
    """The number an Xvfb started with -displayfd writes once it accepts connections."""
    said = b""
    deadline = time.monotonic() + timeout
    while not said.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([announcements], [], [], left)[0]:
            raise RuntimeError(f"Xvfb named no display within {timeout} s")
        chunk = os.read(announcements, 64)
        if not chunk:
            raise RuntimeError(f"Xvfb ended (exit {server.wait()}) before it named a display")
        said += chunk
    return int(said)


@contextlib.contextmanager
def xvfb_display(screen="1600x900x24"):
    """An Xvfb server of one screen of `screen` (WIDTHxHEIGHTxDEPTH); yields its display name."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        pytest.skip("Xvfb is not installed (scripts/setup installs it)")
    # The server takes the first number whose socket it can bind, so a server
    # whose socket is out of sight here (abstract only) is never doubled up on.
    # With -displayfd it heeds no lock file and would replace another server's
    # socket file, so it listens in the abstract namespace only and leaves the
    # socket folder alone; clients look there first.
    announcements, writer = os.pipe()
    log = tempfile.TemporaryFile()
    try:
        server = subprocess.Popen([xvfb, "-displayfd", str(writer), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-nolisten", "unix"],
                                  pass_fds=(writer,), stdout=log, stderr=log)
    finally:
        os.close(writer)
    try:
        try:
            number = announced_display(announcements, server, timeout=10)
        except RuntimeError as error:
            log.seek(0)
            raise RuntimeError(f"{error}: {log.read().decode(errors='replace')}") from None
        yield f":{number}"
    finally:
        os.close(announcements)
        log.close()
        server.terminate()
        server.wait(timeout=10)


@pytest.fixture
def display():
    """A private Xvfb display, on a number no other server holds."""
    with xvfb_display() as name:
        yield name


@pytest.fixture
def second_display(display):
    """Another private Xvfb display, beside `display`."""
    with xvfb_display() as name:
        yield name
