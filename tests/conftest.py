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

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# The account store and settings live below this directory; never the user's own.
os.environ["TRIALDESK_HOME"] = tempfile.mkdtemp(prefix="trialdesk-tests-")

sys.path.insert(0, str(BUILD))

import app  # noqa: E402

if pathlib.Path(app.__file__).parent != BUILD / "app":
    raise RuntimeError(f"tests must run against the built package in {BUILD}, not {app.__file__}")


@pytest.fixture
def display():
    """A private Xvfb display, on a number no other server holds."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        pytest.skip("Xvfb is not installed (scripts/setup installs it)")
    for number in range(90, 120):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            break
    server = subprocess.Popen([xvfb, f":{number}", "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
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
