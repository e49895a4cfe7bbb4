"""A test run leaves no account data behind: a child run of pytest with this
suite's conftest, one test passing and one failing, both writing what a real
test writes, into a temporary folder of its own that must end up empty."""
import os
import pathlib
import shutil
import subprocess
import sys

from conftest import BUILD

CONFTEST = pathlib.Path(__file__).with_name("conftest.py")

CHILD_TESTS = '''
import os, pathlib

def write_account_data(folder):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "cookie").write_text("pt_pin=a;pt_key=b;")

def test_passing(tmp_path):
    write_account_data(tmp_path)
    write_account_data(pathlib.Path(os.environ["TRIALDESK_HOME"]) / "config")

def test_failing(tmp_path_factory):
    write_account_data(tmp_path_factory.mktemp("accounts"))
    assert False, "fails on purpose"
'''


def test_passing_and_failing_tests_leave_no_temporary_folder(tmp_path):
    suite = tmp_path / "suite" / "tests"
    suite.mkdir(parents=True)
    shutil.copy(CONFTEST, suite / "conftest.py")
    (suite / "test_child.py").write_text(CHILD_TESTS)
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    env = dict(os.environ, TMPDIR=str(temporary), APP_BUILD_DIR=str(BUILD), PYTHONDONTWRITEBYTECODE="1")
    env.pop("TRIALDESK_HOME", None)
    done = subprocess.run([sys.executable, "-P", "-m", "pytest", "-q", "-p", "no:cacheprovider", str(suite)],
                          cwd=suite, env=env, capture_output=True, text=True, timeout=120)
    assert "1 failed, 1 passed" in done.stdout, done.stdout + done.stderr
    assert list(temporary.iterdir()) == []
