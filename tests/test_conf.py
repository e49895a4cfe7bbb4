import builtins
import importlib
import os
import sqlite3
import subprocess
import sys
import types

import pytest

import app.until
from conftest import BUILD

ROW_COLUMNS = ("执行方式", "列表索引", "宽", "高")


def settings(*values, **extra):
    return dict(zip(ROW_COLUMNS, values), **extra)


@pytest.fixture
def base_dir(tmp_path, monkeypatch):
    (tmp_path / "config").mkdir()
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path))
    return tmp_path


@pytest.fixture
def import_conf(monkeypatch):
    """Imports app.conf afresh, as the first import in a process would."""
    monkeypatch.delitem(sys.modules, "app.conf", raising=False)

    def load():
        sys.modules.pop("app.conf", None)
        return importlib.import_module("app.conf")

    yield load
    sys.modules.pop("app.conf", None)


def stored_rows(path):
    with sqlite3.connect(path) as con:
        return con.execute("SELECT * FROM 界面数据").fetchall()


def test_first_import_creates_file_and_empty_table(base_dir, import_conf):
    conf = import_conf()
    db = base_dir / "config" / "config.db"
    assert conf.CONFIG.configFile == os.path.join(str(base_dir), "config/config.db")
    assert db.is_file()
    assert conf.CONFIG.ui_info() is None
    with sqlite3.connect(db) as con:
        columns = [(c[1], c[2]) for c in con.execute("PRAGMA table_info(界面数据)")]
    assert columns == [(name, "INT") for name in ROW_COLUMNS]
    assert not conf.CONFIG.con.in_transaction


def test_import_keeps_existing_row(base_dir, import_conf):
    db = base_dir / "config" / "config.db"
    with sqlite3.connect(db) as con:
        con.execute("CREATE TABLE 界面数据(执行方式 INT, 列表索引 INT, 宽 INT, 高 INT)")
        con.execute("INSERT INTO 界面数据 VALUES (2, 5, 800, 600)")
    assert import_conf().CONFIG.ui_info() == (2, 5, 800, 600)


def test_save_replaces_the_row_and_commits(base_dir, import_conf):
    conf = import_conf()
    db = base_dir / "config" / "config.db"
    conf.CONFIG.save_ui_config(settings(1, 2, 3, 4))
    assert conf.CONFIG.ui_info() == (1, 2, 3, 4)
    conf.CONFIG.save_ui_config(settings(5, 6, 1508, 739, unrelated="ignored"))
    assert conf.CONFIG.ui_info() == (5, 6, 1508, 739)
    assert stored_rows(db) == [(5, 6, 1508, 739)]
    assert not conf.CONFIG.con.in_transaction


def test_failed_save_keeps_previous_row(base_dir, import_conf):
    conf = import_conf()
    db = base_dir / "config" / "config.db"
    conf.CONFIG.save_ui_config(settings(1, 2, 3, 4))
    incomplete = settings(9, 9, 9, 9)
    del incomplete["宽"]
    with pytest.raises(sqlite3.ProgrammingError, match="宽"):
        conf.CONFIG.save_ui_config(incomplete)
    assert conf.CONFIG.ui_info() == (1, 2, 3, 4)
    assert not conf.CONFIG.con.in_transaction
    assert stored_rows(db) == [(1, 2, 3, 4)]
    conf.CONFIG.save_ui_config(settings(7, 8, 9, 10))
    assert stored_rows(db) == [(7, 8, 9, 10)]


def test_foreign_rows_read_first_and_replaced_by_one(base_dir, import_conf):
    conf = import_conf()
    db = base_dir / "config" / "config.db"
    with sqlite3.connect(db) as con:
        con.executemany("INSERT INTO 界面数据 VALUES (?, ?, ?, ?)", [(1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)])
    assert conf.CONFIG.ui_info() == (1, 1, 1, 1)
    conf.CONFIG.save_ui_config(settings(4, 3, 2, 1))
    assert stored_rows(db) == [(4, 3, 2, 1)]


def test_values_are_stored_unchecked(base_dir, import_conf):
    conf = import_conf()
    conf.CONFIG.save_ui_config(settings("x'); DROP TABLE 界面数据; --", -1, 2.5, None))
    assert conf.CONFIG.ui_info() == ("x'); DROP TABLE 界面数据; --", -1, 2.5, None)


def test_missing_config_directory_fails_import(tmp_path, monkeypatch, import_conf):
    monkeypatch.setattr(app.until, "BASE_DIR", str(tmp_path))
    with pytest.raises(sqlite3.OperationalError):
        import_conf()
    assert "app.conf" not in sys.modules
    assert list(tmp_path.iterdir()) == []


def test_module_namespace_and_class(base_dir, import_conf):
    conf = import_conf()
    assert conf.__doc__ == "\n# File     : conf\n# Time     : 2021/11/8 11:45\n# Function : \n"
    module_attributes = ["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
                         "__cached__"]
    assert list(vars(conf)) == module_attributes + list(app.until.__all__) + ["sqlite3", "_CONFIG", "CONFIG"]
    assert conf.sqlite3 is sqlite3
    cls = conf._CONFIG
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__doc__ is None and cls.__module__ == "app.conf"
    assert [n for n in vars(cls) if not n.startswith("__") or n == "__init__"] == [
        "__init__", "ui_info", "save_ui_config"]
    assert isinstance(conf.CONFIG, cls)
    assert list(vars(conf.CONFIG)) == ["configFile", "con", "cur"]
    second = cls()
    assert second.con is not conf.CONFIG.con and second.ui_info() is None


def fake_until(base, **names):
    module = types.ModuleType("app.until")
    module.__dict__.update(names)
    return module


@pytest.mark.parametrize("make, expected", [
    (lambda b: fake_until(b, os=os, BASE_DIR=b, extra=1, _hidden=2),
     {"os", "BASE_DIR", "extra"}),
    (lambda b: fake_until(b, os=os, BASE_DIR=b, extra=1, __all__=["os", "BASE_DIR"]),
     {"os", "BASE_DIR"}),
    (lambda b: fake_until(b, os=os, BASE_DIR=b, _private=3, __all__=["os", "BASE_DIR", "_private"]),
     {"os", "BASE_DIR", "_private"}),
], ids=["public-names", "listed-names", "listed-private-name"])
def test_star_import_copies_names(base_dir, monkeypatch, import_conf, make, expected):
    monkeypatch.setitem(sys.modules, "app.until", make(str(base_dir)))
    conf = import_conf()
    own = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__cached__",
           "sqlite3", "_CONFIG", "CONFIG"}
    assert set(vars(conf)) - own == expected


def test_sqlite3_from_until_is_replaced(base_dir, monkeypatch, import_conf):
    monkeypatch.setitem(sys.modules, "app.until",
                        fake_until(str(base_dir), os=os, BASE_DIR=str(base_dir), sqlite3="not the module"))
    assert import_conf().sqlite3 is sqlite3


@pytest.mark.parametrize("names, error, message", [
    ({"__all__": ["os", 1]}, TypeError, "attribute name must be string, not 'int'"),
    ({"__all__": ["os", "missing"]}, AttributeError, "missing"),
    ({"BASE_DIR": "set below"}, NameError, "name 'os' is not defined"),
    ({"os": os}, NameError, "name 'BASE_DIR' is not defined"),
], ids=["name-not-text", "listed-name-missing", "no-os", "no-base-dir"])
def test_import_errors_leave_nothing_behind(base_dir, monkeypatch, import_conf, names, error, message):
    names = {k: (str(base_dir) if v == "set below" else v) for k, v in names.items()}
    if "__all__" in names:
        names.update(os=os, BASE_DIR=str(base_dir))
    monkeypatch.setitem(sys.modules, "app.until", fake_until(str(base_dir), **names))
    with pytest.raises(error, match=message):
        import_conf()
    assert "app.conf" not in sys.modules


def test_globals_fall_back_to_builtins(base_dir, monkeypatch, import_conf):
    monkeypatch.setitem(sys.modules, "app.until", fake_until(str(base_dir), os=os))
    monkeypatch.setattr(builtins, "BASE_DIR", str(base_dir), raising=False)
    assert import_conf().CONFIG.configFile == os.path.join(str(base_dir), "config/config.db")


# Several threads read and replace the row at once; without serialisation the
# shared cursor crashes the interpreter or its calls fail. Run in a child so a
# crash fails here. All their work together takes well under the store's busy
# time-out: the lock is not fair, so on a loaded machine a thread may wait
# until the others are done.
CONCURRENT_USE = """
import sys, threading
from app import conf
row = {"执行方式": 1, "列表索引": 2, "宽": 3, "高": 4}
conf.CONFIG.save_ui_config(row)
errors = []
def work(saving):
    try:
        for _ in range(300):
            if saving:
                conf.CONFIG.save_ui_config(row)
            elif conf.CONFIG.ui_info() != (1, 2, 3, 4):
                errors.append("row changed")
    except BaseException as error:
        errors.append(repr(error))
threads = [threading.Thread(target=work, args=(i % 2 == 1,)) for i in range(6)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(errors[:3], conf.CONFIG.ui_info())
"""


def test_threads_sharing_the_store_are_serialised(base_dir):
    env = dict(os.environ, TRIALDESK_HOME=str(base_dir), PYTHONPATH=str(BUILD))
    done = subprocess.run([sys.executable, "-P", "-c", CONCURRENT_USE], env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[] (1, 2, 3, 4)"
    assert stored_rows(base_dir / "config" / "config.db") == [(1, 2, 3, 4)]


def test_store_used_again_from_inside_its_own_operation(base_dir, import_conf):
    # The lock lets the thread that holds it in; sqlite3 then refuses the nested
    # use of the cursor, where a plain lock would hang for good.
    conf = import_conf()

    class Reentering(dict):
        def __getitem__(self, key):
            conf.CONFIG.ui_info()
            return super().__getitem__(key)

    with pytest.raises(sqlite3.ProgrammingError):
        conf.CONFIG.save_ui_config(Reentering(settings(1, 2, 3, 4)))
    conf.CONFIG.save_ui_config(settings(5, 6, 7, 8))
    assert conf.CONFIG.ui_info() == (5, 6, 7, 8)


# --- the store at the edges of the process: exit, signals, fork ---------------------------

PRELUDE = """
import os, signal, sys, threading, time
from app import conf
ROW = dict(zip(("执行方式", "列表索引", "宽", "高"), (1, 2, 3, 4)))

class Slow(dict):
    '''A row whose reads hold the store for `seconds`, with the interpreter lock free.'''
    def __init__(self, seconds):
        super().__init__(ROW)
        self.seconds, self.reading = seconds, threading.Event()
    def __getitem__(self, key):
        self.reading.set()
        time.sleep(self.seconds)
        return super().__getitem__(key)

def holding(seconds):
    row = Slow(seconds)
    threading.Thread(target=conf.CONFIG.save_ui_config, args=(row,), daemon=True).start()
    row.reading.wait()
"""


def run_child(base_dir, script, timeout=60, first=""):
    """Runs PRELUDE and `script` in a child; `first` runs before PRELUDE imports the store."""
    env = dict(os.environ, TRIALDESK_HOME=str(base_dir), PYTHONPATH=str(BUILD))
    return subprocess.run([sys.executable, "-P", "-c", first + PRELUDE + script], env=env, capture_output=True,
                          text=True, timeout=timeout)


EXIT_WHILE_IN_USE = """
def save():
    while True:
        conf.CONFIG.save_ui_config(ROW); time.sleep(0.002)
def read():
    while True:
        conf.CONFIG.ui_info()
for work in [save] + [read] * 4:
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.2)
"""


def test_exit_while_daemon_threads_use_the_store(base_dir):
    # The interpreter ends such threads from inside the store's calls; 20 runs
    # at once, since a crash shows in some runs only.
    env = dict(os.environ, TRIALDESK_HOME=str(base_dir), PYTHONPATH=str(BUILD))
    runs = [subprocess.Popen([sys.executable, "-P", "-c", PRELUDE + EXIT_WHILE_IN_USE], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(20)]
    outcomes = [(run.wait(timeout=120), run.stderr.read()) for run in runs]
    for run in runs:
        run.stdout.close()
        run.stderr.close()
    assert [code for code, _ in outcomes] == [0] * 20, next(err for code, err in outcomes if code)


def test_ctrl_c_reaches_a_thread_waiting_for_the_store(base_dir):
    done = run_child(base_dir, """
holding(10)
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
started = time.monotonic()
try:
    conf.CONFIG.ui_info()
except KeyboardInterrupt:
    print("interrupted after", round(time.monotonic() - started))
""")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "interrupted after 0"


def test_forked_child_uses_the_store(base_dir):
    done = run_child(base_dir, """
holding(0.5)
pid = os.fork()
if pid == 0:
    conf.CONFIG.save_ui_config(dict(ROW, 宽=30))
    print("child", conf.CONFIG.ui_info(), flush=True)
    os._exit(0)
_, status = os.waitpid(pid, 0)
print("parent", conf.CONFIG.ui_info(), os.waitstatus_to_exitcode(status))
""")
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["child (1, 2, 30, 4)", "parent (1, 2, 30, 4) 0"]


def test_operation_waiting_on_a_thread_that_waits_for_the_store(base_dir):
    # The row's reads start a thread that uses the store and join it: that
    # thread gives up after the store's busy time-out, and the save goes on.
    done = run_child(base_dir, """
errors = []
class Joining(dict):
    def __getitem__(self, key):
        def use():
            try:
                conf.CONFIG.ui_info()
            except BaseException as error:
                errors.append(type(error).__name__ + ": " + str(error))
        if not errors:
            thread = threading.Thread(target=use)
            thread.start()
            thread.join()
        return super().__getitem__(key)
conf.CONFIG.save_ui_config(Joining(ROW))
print(errors, conf.CONFIG.ui_info())
""")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == ("['TimeoutError: the interface settings store is in use by another thread "
                                   "(waited 5 s)'] (1, 2, 3, 4)")


def test_two_forks_at_once_one_slow(base_dir):
    # The thread "slow" takes the store's lock for its fork, then a handler
    # registered before the store's holds that fork up for longer than the
    # store's busy time-out: the main thread's fork meanwhile gives up waiting
    # for the lock and forks without it.
    done = run_child(base_dir, first="""
import os, threading, time
slow_fork_waiting = threading.Event()
def hold_up_fork():
    if threading.current_thread().name == "slow":
        slow_fork_waiting.set()
        time.sleep(6)
os.register_at_fork(before=hold_up_fork)
""", script="""
codes = {}
def fork_and_use(label, width):
    pid = os.fork()
    if pid == 0:
        conf.CONFIG.save_ui_config(dict(ROW, 宽=width))
        print(label, conf.CONFIG.ui_info(), flush=True)
        os._exit(0)
    _, status = os.waitpid(pid, 0)
    codes[label] = os.waitstatus_to_exitcode(status)
slow = threading.Thread(target=fork_and_use, args=("slow", 20), name="slow")
slow.start()
slow_fork_waiting.wait()
fork_and_use("quick", 10)
slow.join()
conf.CONFIG.save_ui_config(ROW)
print("parent", conf.CONFIG.ui_info(), sorted(codes.items()), flush=True)
""")
    assert done.returncode == 0, done.stderr
    assert sorted(done.stdout.splitlines()) == [
        "parent (1, 2, 3, 4) [('quick', 0), ('slow', 0)]", "quick (1, 2, 10, 4)", "slow (1, 2, 20, 4)"]
