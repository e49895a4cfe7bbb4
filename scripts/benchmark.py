"""Benchmark of the window layer: medians over repeated runs and peak memory.

Imports are timed in fresh interpreters (PyQt5 and the stand-ins imported
beforehand, so only our modules count); everything else in this process, with
the stand-in account store in a temporary base directory.
"""
import gc
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 30
IMPORT_ROUNDS = 15


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096 // 1024


def timed(run, rounds=ROUNDS, setup=None):
    samples = []
    for _ in range(rounds):
        prepared = setup() if setup else None
        start = time.perf_counter()
        run(prepared)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


IMPORT_PROBE = """
import sys, time
from PyQt5 import QtCore, QtGui, QtWidgets, Qt
import app.until, app.resource, app.webjd, app.engine
start = time.perf_counter()
import app.{name}
print(time.perf_counter() - start)
"""


def import_time(name, env):
    samples = []
    for _ in range(IMPORT_ROUNDS):
        # From a neutral directory: the source tree has a package `app` too.
        out = subprocess.run([sys.executable, "-c", IMPORT_PROBE.format(name=name)], env=env, cwd=tempfile.gettempdir(),
                             capture_output=True, text=True, check=True)
        samples.append(float(out.stdout.strip().splitlines()[-1]))
    return statistics.median(samples)


def main():
    home = tempfile.mkdtemp(prefix="trialdesk-bench-")
    os.environ["TRIALDESK_HOME"] = home
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

    rows = []
    for name in ("profileform", "deskform", "profilepanel", "conf"):
        rows.append((f"import app.{name}", import_time(name, env), None))

    from PyQt5 import QtCore, QtWidgets
    # Showing a window on the offscreen platform warns about size hints; noise here.
    QtCore.qInstallMessageHandler(lambda kind, context, message: None)
    application = QtWidgets.QApplication(sys.argv[:1])
    from app import conf, deskform, profileform, profilepanel

    def measured(label, run, setup=None, rounds=ROUNDS):
        gc.collect()
        before = resident_kib()
        median = timed(run, rounds, setup)
        application.processEvents()
        gc.collect()
        rows.append((label, median, resident_kib() - before))

    for form in (profileform, deskform):
        measured(f"{form.__name__.split('.')[-1]}.Ui_Form().setupUi(new widget)",
                 lambda widget, form=form: form.Ui_Form().setupUi(widget), setup=QtWidgets.QWidget)

    measured("User() new account", lambda _: profilepanel.User())

    class Store:
        """Keeps one account in memory, so only the window is measured."""
        def __init__(self):
            self.snapshot = None
        def load_users(self):
            return (["bench"] if self.snapshot else []), [], []
        def load_user_data(self, name):
            return (name, self.snapshot, "")
        def save_user_data(self, record):
            self.snapshot = record["界面数据"]
        def update_user_data(self, record):
            self.snapshot = record[0]

    store = Store()
    profilepanel.DB = store
    first = profilepanel.User()
    first.lineEdit_8.setText("bench")
    first.lineEdit_2.setText("pt_pin=bench;pt_key=bench;")
    first.cookieAvailable = True
    first.show()
    first.save_user_data()

    measured("User('bench') stored account (restores the snapshot)", lambda _: profilepanel.User("bench"))

    def save_once(window):
        window.save_user_data()
    def ready_window():
        window = profilepanel.User("bench")
        window.cookieAvailable = True
        window.show()
        return window
    measured("save: one snapshot + one configuration (in-memory store)", save_once, setup=ready_window)

    data = {"执行方式": 1, "列表索引": 0, "宽": 1508, "高": 739}
    measured("CONFIG.save_ui_config", lambda _: conf.CONFIG.save_ui_config(data))
    measured("CONFIG.ui_info", lambda _: conf.CONFIG.ui_info())

    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{'case':<58} {'median':>12} {'RSS growth over the runs':>26}")
    for label, median, growth in rows:
        grown = "" if growth is None else f"{growth} KiB"
        print(f"{label:<58} {median * 1e3:>9.3f} ms {grown:>26}")
    print(f"peak resident memory of this process: {peak} KiB")


if __name__ == "__main__":
    main()
