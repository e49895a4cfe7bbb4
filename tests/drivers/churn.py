"""Builds and lets go of many forms and account windows; prints the resident
memory (KiB) after the warm-up rounds and after the measured rounds."""
import gc
import json
import sys

from PyQt5 import QtWidgets

from app import deskform, profileform, profilepanel


def resident_kib():
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * 4096 // 1024


def settle(application):
    for _ in range(3):
        application.processEvents()
        gc.collect()


def round_of(count, application):
    for _ in range(count):
        for form in (profileform, deskform):
            widget = QtWidgets.QWidget()
            form.Ui_Form().setupUi(widget)
            del widget
        window = profilepanel.User()
        window.show()
        window.close()
        del window
    settle(application)


def main():
    warm_up, rounds = int(sys.argv[1]), int(sys.argv[2])
    application = QtWidgets.QApplication(sys.argv[:1])
    # The allocator and Qt's caches settle over the first few hundred windows.
    round_of(warm_up, application)
    before = resident_kib()
    round_of(rounds, application)
    after = resident_kib()
    alive = sum(1 for w in application.allWidgets() if isinstance(w, profilepanel.User))
    print(json.dumps({"before": before, "after": after, "windows_alive": alive}))


if __name__ == "__main__":
    main()
