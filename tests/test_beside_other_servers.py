"""The tests' own X servers beside servers of other systems that share this
machine's network (a chroot, a container): those listen in the abstract socket
namespace only, with no file here to show them. Run in a network namespace of
the check's own, so that no other program of the machine meets them."""
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

TESTS = pathlib.Path(__file__).resolve().parent
DRIVER = TESTS / "drivers" / "beside_servers.py"
# Where Xvfb -displayfd starts looking, where the tests used to guess, and
# where the "no server at this number" case looks.
OTHERS = [*range(0, 4), *range(90, 100), *range(150, 155)]

CHECK = """
import json, shutil, subprocess, sys
sys.path.insert(0, sys.argv[1])
import conftest

def width(name):
    seen = subprocess.run(["xwininfo", "-root", "-display", name], capture_output=True, text=True)
    fields = dict(line.strip().split(": ", 1) for line in seen.stdout.splitlines() if ": " in line)
    return int(fields["Width"]) if seen.returncode == 0 else None

try:
    with conftest.xvfb_display(screen="1234x567x24") as one, conftest.xvfb_display(screen="1234x567x24") as two:
        ours = {name: width(name) for name in (one, two)}
    unused = {start: conftest.unused_display_number(start) for start in (90, 150)}
    print(json.dumps({"ours": ours, "unused": unused,
                      "answering": [n for n in unused.values() if width(f":{n}") is not None]}))
finally:
    shutil.rmtree(conftest.SESSION, ignore_errors=True)
"""


def own_network():
    """The command prefix of a network namespace of our own, with user id 0 in it."""
    prefix = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    if not shutil.which("unshare") or subprocess.run([*prefix, "true"], capture_output=True).returncode != 0:
        pytest.skip("no network namespace can be made here")
    return prefix


def test_the_tests_servers_and_the_unused_number_pass_by_servers_seen_only_in_the_abstract_namespace():
    for tool in ("Xvfb", "xwininfo"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed (scripts/setup installs it)")
    others = [str(n) for n in OTHERS]
    done = subprocess.run([*own_network(), sys.executable, "-P", str(DRIVER), *others, "--",
                           sys.executable, "-P", "-c", CHECK, str(TESTS)],
                          capture_output=True, text=True, timeout=180)
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout)
    # Each its own number, and the server answering there is ours (its screen).
    assert len(seen["ours"]) == 2 and not {int(name[1:]) for name in seen["ours"]} & set(OTHERS), seen
    assert set(seen["ours"].values()) == {1234}, seen
    assert not set(seen["unused"].values()) & set(OTHERS) and seen["answering"] == [], seen
