"""The README's run command, `scripts/run`, as typed: from the project's root
(where the source folder app/ sits beside build/), with a python3 first on PATH
that must not be used."""
import contextlib
import ctypes
import os
import shlex
import shutil
import signal
import sqlite3
import struct
import subprocess
import time

import pytest

from conftest import ROOT, main_window_geometry, unused_display_number, wait_for

RUN = "scripts/run"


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
    env.update(PATH=f"{fake_bin}{os.pathsep}{os.environ['PATH']}", TRIALDESK_HOME=str(tmp_path / "home"))
    env.update(settings)
    return env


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


def suggested_command(line):
    """The command the no-display line gives, as a shell would split it."""
    _, command = line.split("xvfb-run -a ", 1)
    return shlex.split(command)


@pytest.mark.parametrize("where", ["root", "elsewhere", "scripts", "below the root"])
def test_without_a_display_the_run_command_stops_with_one_clear_line(fake_python, tmp_path, where):
    fake_bin, mark = fake_python
    cwd = {"root": ROOT, "elsewhere": tmp_path, "scripts": ROOT / "scripts", "below the root": ROOT / "app"}[where]
    typed = RUN if where == "root" else str(ROOT / RUN)
    done = subprocess.run([typed], cwd=cwd, env=command_env(tmp_path, fake_bin),
                          capture_output=True, text=True, timeout=300)
    # Not Qt's abort (a negative code) nor an import error.
    assert done.returncode > 0
    # A build that had work to do may have warned before; the tool's own say is
    # the one last line.
    *_, line = done.stderr.strip().splitlines()
    assert line.startswith("no display found")
    assert done.stderr.count("no display found") == 1
    # Typed where the user stands, it is the run command, not a name looked
    # up on PATH.
    [command] = suggested_command(line)
    assert os.sep in command and (cwd / command).resolve() == ROOT / RUN
    if where == "root":
        assert command == RUN
    assert not mark.exists()


def tool_line(stderr):
    """The tool's own say: the last line, after whatever the build printed."""
    *_, line = stderr.strip().splitlines()
    return line


def run_to_the_end(tmp_path, fake_bin, cwd=ROOT, prefix=(), **settings):
    return subprocess.run([*prefix, RUN], cwd=cwd, env=command_env(tmp_path, fake_bin, **settings),
                          capture_output=True, text=True, timeout=300)


@contextlib.contextmanager
def running(env, tmp_path, label, cwd=ROOT):
    """scripts/run started with `env`; (process, its standard error's file).
    A run still going at the end is killed."""
    err_path = tmp_path / f"{label}.err"
    with open(tmp_path / f"{label}.out", "w") as out, open(err_path, "w") as err:
        # Output to files, a pipe could fill up while the build prints.
        command = subprocess.Popen([RUN], cwd=cwd, env=env, stdout=out, stderr=err)
    try:
        yield command, err_path
    finally:
        if command.poll() is None:
            command.kill()
            command.wait()


def shown(command, display, err_path, timeout=240):
    """Waits until the run shows its main window; its (width, height)."""
    geometry = wait_for(lambda: command.poll() is not None or main_window_geometry(display), timeout)
    assert command.poll() is None, err_path.read_text()
    assert geometry, err_path.read_text()
    return geometry


def close_by_signal(command, err_path):
    command.send_signal(signal.SIGTERM)
    # 0, not a negative code: no run may end by a signal, a crash on the way
    # out included.
    assert command.wait(timeout=60) == 0, err_path.read_text()


def test_a_display_with_no_server_there_gets_the_line_and_exit_code_of_no_display(fake_python, tmp_path):
    fake_bin, mark = fake_python
    unset = run_to_the_end(tmp_path, fake_bin)
    number = unused_display_number(150)
    absent = run_to_the_end(tmp_path, fake_bin, DISPLAY=f":{number}")
    assert absent.returncode == unset.returncode > 0
    line = tool_line(absent.stderr)
    assert line.startswith("no display found (") and line.endswith("xvfb-run -a scripts/run")
    # Qt's own reason, in the tool's line, and Qt's abort and advice gone.
    assert f"could not connect to display :{number}" in line
    assert absent.stderr.count("no display found") == 1
    assert "Reinstalling the application" not in absent.stderr
    assert not mark.exists()


def used_before(tmp_path):
    """A base folder with an account store in it, as on a machine used before."""
    home = tmp_path / "base"
    (home / "config").mkdir(parents=True)
    (home / "config" / "accounts.db").write_bytes(b"")
    return home


def read_only_mount(tmp_path, undo):
    """The folder mounted read-only on itself, in a mount namespace of the run's own."""
    if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("a read-only mount needs root and unshare -m")
    home = used_before(tmp_path)
    script = 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && shift && exec "$@"'
    return home, ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", str(home)]


def not_writable(tmp_path, undo):
    if os.geteuid() == 0:
        pytest.skip("root writes whatever the permission bits say (see the immutable folder)")
    home = used_before(tmp_path)
    home.chmod(0o500)
    undo.append(lambda: home.chmod(0o700))
    return home, []


def immutable(tmp_path, undo):
    """For root, what permission bits are for others: a folder nothing may be added to."""
    home = used_before(tmp_path)
    if os.geteuid() != 0 or subprocess.run(["chattr", "+i", str(home)], capture_output=True).returncode != 0:
        pytest.skip("an immutable folder needs root and a file system that keeps the flag")
    undo.append(lambda: subprocess.run(["chattr", "-i", str(home)], check=True))
    return home, []


def a_file(tmp_path, undo):
    home = tmp_path / "base"
    home.write_text("not a folder")
    return home, []


def below_a_file(tmp_path, undo):
    home, prefix = a_file(tmp_path, undo)
    return home / "sub", prefix


@pytest.mark.parametrize("make, cause", [
    (a_file, "Not a directory"),
    (below_a_file, "Not a directory"),
    (read_only_mount, "Read-only file system"),
    (not_writable, "Permission denied"),
    (immutable, "Operation not permitted"),
], ids=["a file", "below a file", "read-only mount", "not writable", "immutable"])
def test_a_base_folder_the_tool_cannot_use_stops_it_with_one_line(display, fake_python, tmp_path, make, cause):
    # With a display there: only the folder stops the tool.
    fake_bin, mark = fake_python
    undo = []
    try:
        home, prefix = make(tmp_path, undo)
        done = run_to_the_end(tmp_path, fake_bin, prefix=prefix, DISPLAY=display, TRIALDESK_HOME=str(home))
    finally:
        for step in undo:
            step()
    assert done.returncode > 0
    line = tool_line(done.stderr)
    assert line.startswith(f"cannot use the base folder {home} ") and cause in line
    assert done.stderr.count("cannot use the base folder") == 1
    assert "Traceback" not in done.stderr
    assert not mark.exists()


def test_a_second_start_on_the_same_base_folder_is_refused_and_a_dead_tools_lock_is_not_in_the_way(
        display, fake_python, tmp_path):
    fake_bin, mark = fake_python
    env = command_env(tmp_path, fake_bin, DISPLAY=display)
    home = tmp_path / "home"
    with running(env, tmp_path, "first") as (first, first_err):
        shown(first, display, first_err)
        second = run_to_the_end(tmp_path, fake_bin, DISPLAY=display)
        assert second.returncode > 0
        line = tool_line(second.stderr)
        assert line.startswith(f"the tool already runs with the base folder {home} (process {first.pid}): ")
        assert second.stderr.count("already runs") == 1 and "Traceback" not in second.stderr
        assert first.poll() is None
        # Died without a word: its lock file stays behind.
        first.kill()
        first.wait()
    assert list(home.glob("*.lock"))
    assert wait_for(lambda: main_window_geometry(display) is None, timeout=30)
    with running(env, tmp_path, "after") as (after, after_err):
        shown(after, display, after_err)
        close_by_signal(after, after_err)
    assert not mark.exists()


def fresh_clone(tmp_path):
    """The project's files without a build, as a fresh clone has them."""
    copy = tmp_path / "clone"
    shutil.copytree(ROOT, copy, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__", ".pytest_cache"))
    return copy


def test_two_run_commands_started_together_on_a_fresh_clone_build_once_and_both_open(
        display, second_display, fake_python, tmp_path):
    if not shutil.which("xwininfo"):
        pytest.skip("xwininfo is not installed (scripts/setup installs x11-utils)")
    fake_bin, mark = fake_python
    clone = fresh_clone(tmp_path)
    runs = []
    with contextlib.ExitStack() as stack:
        for label, on in (("one", display), ("two", second_display)):
            # Each its own base folder: both may open.
            env = command_env(tmp_path, fake_bin, DISPLAY=on, TRIALDESK_HOME=str(tmp_path / label))
            runs.append((*stack.enter_context(running(env, tmp_path, label, cwd=clone)), on))
        for command, err_path, on in runs:
            shown(command, on, err_path, timeout=300)
        for command, err_path, _ in runs:
            close_by_signal(command, err_path)
    said = [err_path.read_text() for _, err_path, _ in runs]
    # One built, the other waited for it and said so.
    assert sum("waiting for it to finish" in text for text in said) == 1, said
    assert not mark.exists()


IN_MODIFY, IN_MOVED_TO, IN_CREATE, IN_Q_OVERFLOW = 0x2, 0x80, 0x100, 0x4000


class FolderWatch:
    """What is created, written and renamed into one folder (inotify)."""

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder),
                                                 IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.events = []

    def drain(self):
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                self.events.append((name, mask))
                offset += 16 + length

    def close(self):
        os.close(self.fd)


def test_a_rebuild_under_a_running_tool_replaces_each_module_by_a_rename(display, fake_python, tmp_path):
    fake_bin, mark = fake_python
    env = command_env(tmp_path, fake_bin, DISPLAY=display)
    # The folder the commands build into, whatever the tests run against.
    build = ROOT / "build"
    modules = sorted(path.name for path in (build / "app").glob("*.so"))
    assert modules
    with running(env, tmp_path, "tool") as (tool, tool_err):
        size = shown(tool, display, tool_err)
        # Every module is linked and stripped again.
        for obj in build.glob("CMakeFiles/**/*.o"):
            obj.touch()
        watch = FolderWatch(build / "app")
        try:
            with open(tmp_path / "setup.out", "w") as out:
                setup = subprocess.Popen([str(ROOT / "scripts" / "setup")], cwd=ROOT, env=env,
                                         stdout=out, stderr=subprocess.STDOUT)
                while setup.poll() is None:
                    watch.drain()
                    time.sleep(0.02)
            watch.drain()
        finally:
            watch.close()
        assert setup.returncode == 0, (tmp_path / "setup.out").read_text()
        assert not any(mask & IN_Q_OVERFLOW for _, mask in watch.events)
        for module in modules:
            masks = [mask for name, mask in watch.events if name == module]
            # Never created or written under its own name, where the running
            # tool has it mapped: only renamed into place (once linked, and
            # again once stripped).
            assert masks and all(mask & (IN_CREATE | IN_MODIFY) == 0 for mask in masks), (module, masks)
        assert sorted(path.name for path in (build / "app").iterdir() if "partial" in path.name) == []
        close_by_signal(tool, tool_err)
    # The tool's settings store (a module) worked to the end.
    with sqlite3.connect(tmp_path / "home" / "config" / "config.db") as settings:
        assert settings.execute("SELECT 宽, 高 FROM 界面数据").fetchall() == [size]
    assert not mark.exists()
