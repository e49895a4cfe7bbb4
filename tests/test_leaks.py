"""Forms and account windows that are let go of give their memory back."""
import json
import os
import pathlib
import subprocess
import sys

from conftest import BUILD

DRIVER = pathlib.Path(__file__).with_name("drivers") / "churn.py"

# Once memory has settled (the warm-up), it stays flat: a window or form kept
# alive each round would pass the bound many times over; the bound covers
# allocator noise only.
GROWTH_BOUND_KIB = 2 * 1024


def test_hundreds_of_forms_and_windows_grow_memory_by_a_small_bound(tmp_path):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TRIALDESK_HOME=str(tmp_path), PYTHONPATH=str(BUILD))
    done = subprocess.run([sys.executable, str(DRIVER), "400", "300"], env=env, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    figures = json.loads(done.stdout.strip().splitlines()[-1])
    assert figures["windows_alive"] == 0
    assert figures["after"] - figures["before"] < GROWTH_BOUND_KIB, figures
