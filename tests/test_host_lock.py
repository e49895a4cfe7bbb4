"""One tool per base folder: the lock is the kernel's, held while the tool's
process lives, so what the lock file holds never stops a start. Each tool is
the host's own main() (`python3 -m app`) in a child process on a real display."""
import contextlib
import os
import shutil
import signal
import socket
import subprocess
import sys

import pytest

from conftest import BUILD, main_window_geometry, wait_for

LOCK = "trialdesk.lock"


@contextlib.contextmanager
def tool(display, home, tmp_path, label):
    """The tool started on `display` with the base folder `home`: (process,
    its standard error's file). Killed at the end if still running."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TRIALDESK_HOME=str(home),
               PYTHONPATH=str(BUILD))
    with open(tmp_path / f"{label}.err", "w+") as err:
        process = subprocess.Popen([sys.executable, "-P", "-m", "app"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=err)
        try:
            yield process, err
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


def said(err):
    err.seek(0)
    return err.read()


def wait_shown(process, err, display, timeout=60):
    shown = wait_for(lambda: process.poll() is not None or main_window_geometry(display), timeout)
    assert process.poll() is None, said(err)
    assert shown, said(err)


def close(process, err):
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=60) == 0, said(err)


@pytest.fixture(autouse=True)
def needs_xwininfo():
    if not shutil.which("xwininfo"):
        pytest.skip("xwininfo is not installed (scripts/setup installs x11-utils)")


@pytest.fixture
def other_process():
    """A live process that is not the tool, of the same program (python3)."""
    process = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
    yield process
    process.kill()
    process.wait()


def as_a_dead_tool_left_it(pid):
    # Process id, program, host: a tool killed long ago, its process id since
    # taken by another program.
    program = os.path.basename(os.path.realpath(sys.executable))
    return f"{pid}\n{program}\n{socket.gethostname()}\n".encode()


@pytest.mark.parametrize("content", [
    b"",
    b"\x00\xff\xfe\n\nnot a lock at all",
    b"99999999999999999999999\n",
    "live process",
], ids=["empty", "garbage", "absurd process id", "a live process that is not the tool"])
def test_what_the_lock_file_holds_never_stops_a_start(display, tmp_path, other_process, content):
    home = tmp_path / "home"
    home.mkdir()
    if content == "live process":
        content = as_a_dead_tool_left_it(other_process.pid)
    (home / LOCK).write_bytes(content)
    with tool(display, home, tmp_path, "tool") as (process, err):
        wait_shown(process, err, display)
        close(process, err)
        assert "already runs" not in said(err)


def test_a_second_start_is_refused_while_one_runs_and_a_killed_tool_leaves_no_lock(display, tmp_path):
    home = tmp_path / "home"
    with tool(display, home, tmp_path, "first") as (first, first_err):
        wait_shown(first, first_err, display)
        with tool(display, home, tmp_path, "second") as (second, second_err):
            assert second.wait(timeout=60) == 2
            # Qt may have spoken first; the tool's say is the last line.
            assert said(second_err).strip().splitlines()[-1:] == [
                f"the tool already runs with the base folder {home} (process {first.pid}): "
                "use its window, or give this one another folder through TRIALDESK_HOME"]
        assert first.poll() is None
        first.send_signal(signal.SIGKILL)
        first.wait()
    # Its file is still there, with its process id in it.
    assert (home / LOCK).read_text().split()[0] == str(first.pid)
    assert wait_for(lambda: main_window_geometry(display) is None, timeout=30)
    with tool(display, home, tmp_path, "after") as (after, after_err):
        wait_shown(after, after_err, display)
        close(after, after_err)
