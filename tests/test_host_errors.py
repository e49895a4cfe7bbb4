"""Errors that leave a slot or a check's callback: the host reports them and goes
on. Each case runs the host in a child process, since without the host's
handling PyQt aborts the whole process, and the hook is process-global."""
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD

from app.until import AccountStore

DRIVER = pathlib.Path(__file__).with_name("drivers") / "host_errors.py"


def run_host(scenario, home, prefix=(), exit_code=0, **settings):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TRIALDESK_HOME=str(home), PYTHONPATH=str(BUILD))
    env.update(settings)
    done = subprocess.run([*prefix, sys.executable, str(DRIVER), scenario], env=env,
                          capture_output=True, text=True, timeout=120)
    # An abort shows as -6; the driver's own faults as 3.
    assert done.returncode == exit_code, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1]), done.stderr


def error_lines(log):
    return [line for line in log.splitlines() if "操作出错" in line]


def test_same_name_saved_twice_during_the_checks_is_stored_once_and_reported(tmp_path):
    result, stderr = run_host("duplicate", tmp_path)
    assert result["in_flight"]
    assert result["stored"] == ["twin"]
    assert result["chooser"] == ["twin"]
    # The user is told in one short line, the details go to standard error.
    [line] = error_lines(result["log"])
    assert "DuplicateAccountError" in line and "twin" in line
    assert "Traceback (most recent call last)" in stderr
    assert "app.until.DuplicateAccountError: an account named 'twin' already exists" in stderr
    # And in the window whose save it ended, the second, which keeps what was
    # typed; that can still be saved.
    assert result["second"] == {"visible": True, "name": "twin", "cookie": "pt_pin=twin;pt_key=abc123;",
                                "boxes": ["账号未保存：DuplicateAccountError: an account named 'twin' already exists"]}
    assert result["stored_after_rename"] == ["twin", "twin2"]
    store = AccountStore(tmp_path / "config" / "accounts.db")
    assert store.load_users()[:2] == (["twin", "twin2"], ["pt_pin=twin;pt_key=abc123;"] * 2)


def test_plain_error_in_a_slot_leaves_the_tool_running(tmp_path):
    result, stderr = run_host("slot", tmp_path)
    [line] = error_lines(result["log"])
    assert "RuntimeError: slot went wrong" in line
    assert "in broken" in stderr and "RuntimeError: slot went wrong" in stderr
    assert result["account_window_shown"]


def own_mount_namespace():
    """The command prefix that gives the driver a mount namespace of its own,
    where root can make a file read-only; nothing for other users."""
    if os.geteuid() != 0:
        return ()
    unshare = shutil.which("unshare")
    if not unshare or subprocess.run([unshare, "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("as root a read-only store needs a mount namespace of its own (unshare -m)")
    return (unshare, "-m", "--propagation", "private")


def test_store_turned_read_only_shows_the_error_in_the_account_window_and_closing_ends_the_tool(tmp_path):
    # run_host returning at all shows the end: the driver only closes the main
    # window, leaving the account window with its error box open.
    prefix = own_mount_namespace()
    try:
        result, stderr = run_host("read_only", tmp_path, prefix, exit_code=1)
    finally:
        # Without root the driver took the rights away; the folder must still
        # be removable at the end of the run.
        (tmp_path / "config").chmod(0o700)
    [line] = error_lines(result["log"])
    assert "readonly database" in line
    assert "OperationalError" in result["box"] and "readonly database" in result["box"]
    assert result["account"] == {"visible": True, "name": "twin", "cookie": "pt_pin=twin;pt_key=abc123;"}
    assert result["stored"] == []
    assert "sqlite3.OperationalError: attempt to write a readonly database" in stderr
    # The window settings could not be saved at the close either; the tool
    # ended all the same, and said so.
    assert "cannot save the window settings" in stderr


def test_a_close_that_cannot_save_the_window_settings_says_so_in_one_line_and_still_ends_the_tool(
        display, tmp_path):
    prefix = own_mount_namespace()
    try:
        result, stderr = run_host("close_read_only", tmp_path, prefix, exit_code=1,
                                  DISPLAY=display, QT_QPA_PLATFORM="xcb")
    finally:
        (tmp_path / "config").chmod(0o700)
    assert result == {"account_visible": False, "main_visible": False}
    store = tmp_path / "config" / "config.db"
    [line] = [line for line in stderr.splitlines() if str(store) in line]
    assert line.startswith(f"cannot save the window settings to {store}: ")
    # SQLite's words, and what the folder itself says of it.
    cause = "Read-only file system" if prefix else "Permission denied"
    assert f"({cause}: {tmp_path}" in line
    assert "Traceback" not in stderr
