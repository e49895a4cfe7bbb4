"""Paired benchmark of the window layer against its pure-Python references.

Each case is run with the built module and with the reference module of
scripts/reference, which makes the same calls in the same order; each
iteration times one built run and one reference run, the two in alternating
order, and the figure of a case is the median of the per-iteration ratios
built/reference. Absolute times drift on a shared machine; a ratio of two runs
made back to back does much less.

Fair to both sides: the fresh widget or window a run works on is made before
the clock starts, what a run built is deleted after it stops, and the garbage
collector runs between runs only, never inside the timed region.

Usage: benchmark.py [--iterations N]   (default: $BENCH_ITERATIONS, else 200)
"""
import argparse
import gc
import os
import statistics
import sys
import tempfile
import time

DEFAULT_ITERATIONS = 200
WARM_UP = 10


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


class Side:
    def __init__(self, label, profileform, deskform, profilepanel):
        self.label, self.profileform, self.deskform, self.profilepanel = label, profileform, deskform, profilepanel


class Case:
    """setup(side) makes what a run needs, untimed; run(side, prepared) is timed
    and returns what it built; teardown(prepared, built) deletes both, untimed."""

    def __init__(self, label, run, setup=lambda side: None, teardown=None):
        self.label, self.run, self.setup, self.teardown = label, run, setup, teardown


def main():
    # The account store of a run lives in a folder of its own, gone afterwards.
    with tempfile.TemporaryDirectory(prefix="trialdesk-bench-") as home:
        os.environ["TRIALDESK_HOME"] = home
        run()


def run():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iterations", type=int, default=int(os.environ.get("BENCH_ITERATIONS", DEFAULT_ITERATIONS)),
                        help="paired iterations per case (default: $BENCH_ITERATIONS, else %(default)s)")
    iterations = parser.parse_args().iterations
    if iterations < 1:
        parser.error("--iterations must be at least 1")

    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    from PyQt5 import QtCore, QtWidgets, sip

    # Showing a window on the offscreen platform warns about size hints; noise here.
    QtCore.qInstallMessageHandler(lambda kind, context, message: None)
    application = QtWidgets.QApplication(sys.argv[:1])
    from app import conf, deskform, profileform, profilepanel
    import reference.deskform
    import reference.profileform
    import reference.profilepanel

    sides = [
        Side("built", profileform, deskform, profilepanel),
        Side("reference", reference.profileform, reference.deskform, reference.profilepanel),
    ]
    store = Store()
    for side in sides:
        side.profilepanel.DB = store

    def delete(*objects):
        for obj in objects:
            if obj is not None and not sip.isdeleted(obj):
                sip.delete(obj)

    def form_case(name, label):
        def run(side, widget):
            ui = getattr(side, name).Ui_Form()
            ui.setupUi(widget)
            return ui
        return Case(label, run, setup=lambda side: QtWidgets.QWidget(), teardown=lambda widget, ui: delete(widget))

    def ready_window(side):
        window = side.profilepanel.User("bench")
        window.cookieAvailable = True
        window.show()
        return window

    cases = [
        form_case("profileform", "profileform setupUi(new QWidget)"),
        form_case("deskform", "deskform setupUi(new QWidget)"),
        Case("User() new account", lambda side, _: side.profilepanel.User(),
             teardown=lambda _, window: delete(window)),
        Case("User('bench') stored account", lambda side, _: side.profilepanel.User("bench"),
             teardown=lambda _, window: delete(window)),
        Case("save, cookie known good (in-memory store)", lambda side, window: window.save_user_data(),
             setup=ready_window, teardown=lambda window, _: delete(window)),
    ]

    def timed(case, side):
        prepared = case.setup(side)
        gc.collect()
        start = time.perf_counter()
        built = case.run(side, prepared)
        elapsed = time.perf_counter() - start
        case.teardown(prepared, built)
        application.processEvents()
        return elapsed

    # The stored account both sides open: the snapshot of a new account's window.
    first = profilepanel.User()
    first.lineEdit_8.setText("bench")
    first.lineEdit_2.setText("pt_pin=bench;pt_key=bench;")
    first.cookieAvailable = True
    first.show()
    first.save_user_data()
    delete(first)

    gc.disable()
    started = time.perf_counter()
    rows = []
    for case in cases:
        for _ in range(WARM_UP):
            for side in sides:
                timed(case, side)
        samples = {side.label: [] for side in sides}
        ratios = []
        for i in range(iterations):
            order = sides if i % 2 == 0 else sides[::-1]
            times = {side.label: timed(case, side) for side in order}
            for label, elapsed in times.items():
                samples[label].append(elapsed)
            ratios.append(times["built"] / times["reference"])
        rows.append((case.label, statistics.median(samples["built"]), statistics.median(samples["reference"]),
                     statistics.median(ratios)))

    # The settings store has no reference; its medians are shown unpaired.
    data = {"执行方式": 1, "列表索引": 0, "宽": 1508, "高": 739}
    config_rows = []
    for label, run in [("CONFIG.save_ui_config", lambda: conf.CONFIG.save_ui_config(data)),
                       ("CONFIG.ui_info", conf.CONFIG.ui_info)]:
        samples = []
        for _ in range(30):
            gc.collect()
            start = time.perf_counter()
            run()
            samples.append(time.perf_counter() - start)
        config_rows.append((label, statistics.median(samples)))
    gc.enable()

    print(f"{iterations} paired iterations per case after {WARM_UP} warm-up runs a side, "
          f"{time.perf_counter() - started:.0f} s")
    print(f"{'case':<44} {'built':>12} {'reference':>12} {'built/reference':>16}")
    for label, built, ref, ratio in rows:
        print(f"{label:<44} {built * 1e3:>9.3f} ms {ref * 1e3:>9.3f} ms {ratio:>16.3f}")
    print()
    for label, median in config_rows:
        print(f"{label:<44} {median * 1e3:>9.3f} ms")


if __name__ == "__main__":
    main()
