"""What the set-up says on its way to the tool: nothing when the build is up to
date, a few lines when it builds, the compiler's errors whole when it fails."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

BUILD = ROOT / "build"


def plain_env(tmp_path):
    # A user's shell: no display, platform or module path.
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PYTHONPATH")}
    env["TRIALDESK_HOME"] = str(tmp_path / "home")
    return env


def said(command, tmp_path, cwd=ROOT):
    """Exit code and everything the command printed, both streams in the order written."""
    done = subprocess.run([str(command)], cwd=cwd, env=plain_env(tmp_path), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600)
    return done.returncode, done.stdout


def test_on_a_built_tree_the_run_command_without_a_display_prints_only_its_one_line(tmp_path):
    status, _ = said(ROOT / "scripts" / "setup", tmp_path)
    assert status == 0
    status, output = said(ROOT / "scripts" / "run", tmp_path)
    assert status > 0
    lines = output.splitlines()
    assert len(lines) == 1 and lines[0].startswith("no display found"), output


def gone_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def relink_conf():
    objects = list(BUILD.glob("CMakeFiles/conf.dir/**/*.o"))
    assert objects
    for path in objects:
        path.touch()


def nothing():
    pass


@pytest.mark.parametrize("work, expected", [
    (nothing, []),
    (relink_conf, [rf"setup: building in {re.escape(str(BUILD))}",
                   r"setup: built in \d+ s \(modules linked: conf\)"]),
], ids=["up to date", "a module relinked"])
def test_the_set_up_says_only_what_it_built_and_removes_the_files_of_a_killed_link(tmp_path, work, expected):
    status, _ = said(ROOT / "scripts" / "setup", tmp_path)
    assert status == 0
    module = next((BUILD / "app").glob("conf.*.so"))
    # One left by a link killed halfway; one of a link that still runs.
    left = module.with_name(f".{module.name}.partial.{gone_pid()}")
    running = module.with_name(f".{module.name}.partial.{os.getpid()}")
    left.write_bytes(b"half a module")
    running.write_bytes(b"a module being written")
    try:
        work()
        status, output = said(ROOT / "scripts" / "setup", tmp_path)
        assert status == 0, output
        assert not left.exists()
        assert running.exists()
    finally:
        running.unlink()
    lines = output.splitlines()
    assert len(lines) == len(expected) and all(map(re.fullmatch, expected, lines)), output


def test_a_failing_build_shows_the_compilers_error_whole(tmp_path):
    clone = tmp_path / "clone"
    shutil.copytree(ROOT, clone, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__", ".pytest_cache"))
    # In the library every module waits for: the build stops early.
    source = clone / "app" / "core" / "names.cpp"
    source.write_text(source.read_text() + "\n#error a planted fault\n")
    status, output = said(clone / "scripts" / "setup", tmp_path, cwd=clone)
    assert status != 0
    assert any(line.endswith("error: #error a planted fault") and "names.cpp:" in line
               for line in output.splitlines()), output
    assert output.rstrip().endswith(f"setup: the build in {clone / 'build'} failed"), output
