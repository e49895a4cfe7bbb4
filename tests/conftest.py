import contextlib
import os
import pathlib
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


def unused_display_number(start=90):
    """A display number no X server holds (no socket, no lock file)."""
    for number in range(start, start + 60):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise RuntimeError("no free display number")


@contextlib.contextmanager
def xvfb_display(screen="1600x900x24"):
    """An Xvfb server of one screen of `screen` (WIDTHxHEIGHTxDEPTH); yields its display name."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        pytest.skip("Xvfb is not installed (scripts/setup installs it)")
    number = unused_display_number()
    server = subprocess.Popen([xvfb, f":{number}", "-screen", "0", screen, "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)
        yield f":{number}"
    finally:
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
