"""The README's run command, `scripts/run`, as typed: from the project's root
(where the source folder app/ sits beside build/), with a python3 first on PATH
that must not be used."""
import os
import shutil
import signal
import sqlite3
import subprocess
import time

import pytest

from conftest import ROOT

RUN = "scripts/run"
WINDOW_TITLE = "Form"


@pytest.fixture
def fake_python(tmp_path):
    """A folder with a python3 that only leaves a mark; returns (folder, mark)."""
    folder = tmp_path / "fake-bin"
    folder.mkdir()
    mark = tmp_path / "fake-python3-was-used"
    script = folder / "python3"
    script.write_text(f"#!/bin/sh\necho \"$@\" >> '{mark}'\nexit 97\n")
    script.chmod(0o755)
    return folder, mark


def command_env(tmp_path, fake_bin, **settings):
    # Only what a user's shell would have: no display, platform or module path
    # unless given here.
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PYTHONPATH")}
    env.update(PATH=f"{fake_bin}{os.pathsep}{os.environ['PATH']}", TRIALDESK_HOME=str(tmp_path / "home"), **settings)
    return env


def main_window_geometry(display):
    """(width, height) of the shown main window on `display`, else None."""
    seen = subprocess.run(["xwininfo", "-display", display, "-name", WINDOW_TITLE],
                          capture_output=True, text=True, timeout=30)
    if seen.returncode != 0 or "Map State: IsViewable" not in seen.stdout:
        return None
    fields = dict(line.strip().split(": ", 1) for line in seen.stdout.splitlines() if ": " in line)
    return int(fields["Width"]), int(fields["Height"])


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_run_command_shows_the_main_window_and_a_signal_closes_it_as_the_user_would(
        display, fake_python, tmp_path, signum):
    if not shutil.which("xwininfo"):
        pytest.skip("xwininfo is not installed (scripts/setup installs x11-utils)")
    fake_bin, mark = fake_python
    env = command_env(tmp_path, fake_bin, DISPLAY=display)
    with open(tmp_path / "out", "w") as out, open(tmp_path / "err", "w") as err:
        # The script builds first; output to files, a pipe could fill up.
        command = subprocess.Popen([RUN], cwd=ROOT, env=env, stdout=out, stderr=err)
    try:
        shown = wait_for(lambda: command.poll() is not None or main_window_geometry(display), timeout=240)
        assert command.poll() is None, (tmp_path / "err").read_text()
        command.send_signal(signum)
        assert command.wait(timeout=60) == 0, (tmp_path / "err").read_text()
    finally:
        if command.poll() is None:
            command.kill()
            command.wait()
    assert not mark.exists()
    # Settings saved as on a normal close: the size the window had.
    with sqlite3.connect(tmp_path / "home" / "config" / "config.db") as settings:
        rows = settings.execute("SELECT 宽, 高 FROM 界面数据").fetchall()
    assert rows == [shown]


@pytest.mark.parametrize("where", ["root", "elsewhere"])
def test_without_a_display_the_run_command_stops_with_one_clear_line(fake_python, tmp_path, where):
    fake_bin, mark = fake_python
    cwd, command = (ROOT, RUN) if where == "root" else (tmp_path, str(ROOT / RUN))
    done = subprocess.run([command], cwd=cwd, env=command_env(tmp_path, fake_bin),
                          capture_output=True, text=True, timeout=300)
    # Not Qt's abort (a negative code) nor an import error.
    assert done.returncode > 0
    # A build that had work to do may have warned before; the tool's own say is
    # the one last line.
    *_, line = done.stderr.strip().splitlines()
    assert line.startswith("no display found") and "xvfb-run -a scripts/run" in line
    assert done.stderr.count("no display found") == 1
    assert not mark.exists()
