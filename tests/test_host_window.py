"""The host in a real window under Xvfb: an account added through the account
window reaches the main window and survives a restart. Screenshots of each
window are kept in the build tree."""
import json
import os
import pathlib
import subprocess
import sys

from conftest import BUILD

DRIVER = pathlib.Path(__file__).with_name("drivers") / "host_session.py"
SHOTS = BUILD / "screenshots"


def run_phase(phase, display, home):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", TRIALDESK_HOME=str(home),
               PYTHONPATH=str(BUILD))
    done = subprocess.run([sys.executable, str(DRIVER), phase, str(SHOTS)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_account_added_in_a_real_window_survives_a_restart(display, tmp_path):
    SHOTS.mkdir(parents=True, exist_ok=True)
    first = run_phase("first", display, tmp_path)
    assert first["chooser"] == ["测试账号"]
    # The table shows whose cookie it is, never its key.
    assert first["table"] == [["测试账号", "pt_pin=tester;pt_key=***;", "未验证"]]
    assert "测试账号" in first["log"]
    assert first["account_window_closed"]

    second = run_phase("second", display, tmp_path)
    assert second["chooser"] == ["测试账号"]
    assert second["size"] == [1550, 820]
    assert second["run_mode_batch"] is True
    assert second["reopened"] == {"name": "测试账号", "cookie": "pt_pin=tester;pt_key=abc123;"}

    for name in ("account-window.png", "main-window.png", "main-window-restarted.png"):
        assert (SHOTS / name).stat().st_size > 10_000
