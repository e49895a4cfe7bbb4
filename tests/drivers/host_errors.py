"""Runs the host's own main() and drives it from inside its event loop, so the
event loop's error handling is the host's. Results go to stdout as JSON; the
host's standard error is left as it is.

scenario "duplicate": two new-account windows given one name are both saved
                      while their cookie checks are in flight (the real checks
                      and the real store), then the second is renamed and saved.
scenario "slot":      a slot raises a plain error, then an account window is
                      opened as usual.
scenario "read_only": the folder of the stores turns read-only while the tool
                      runs; a new account is saved, then the main window is
                      closed and nothing else: the process must end by itself.
scenario "close_read_only": an account window is open, the folder of the stores
                      turns read-only, the main window is closed.
"""
import json
import os
import subprocess
import sys
import traceback

from PyQt5 import QtCore, QtTest, QtWidgets

from app import host
from app.until import BASE_DIR, DB
from waiting import wait_until

NAME = "twin"
COOKIE = "pt_pin=twin;pt_key=abc123;"



def stored_names():
    return DB.load_users()[0]


def log_of(window):
    return window.ui.textBrowser.toPlainText()


def new_account_window(window, name, cookie):
    QtTest.QTest.mouseClick(window.ui.pushButton_7, QtCore.Qt.LeftButton)
    account = window.accountWindows[-1]
    assert QtTest.QTest.qWaitForWindowExposed(account)
    QtTest.QTest.keyClicks(account.lineEdit_8, name)
    QtTest.QTest.keyClicks(account.lineEdit_2, cookie)
    return account


def duplicate(window):
    first = new_account_window(window, NAME, COOKIE)
    second = new_account_window(window, NAME, COOKIE)
    # Both saves pass the name check: nothing is stored until a check reports.
    QtTest.QTest.mouseClick(first.pushButton, QtCore.Qt.LeftButton)
    QtTest.QTest.mouseClick(second.pushButton, QtCore.Qt.LeftButton)
    in_flight = stored_names() == [] and first.savePending and second.savePending
    wait_until(lambda: not first.isVisible() and not second.savePending)
    wait_until(lambda: "DuplicateAccountError" in log_of(window))
    result = {
        "in_flight": bool(in_flight),
        "stored": stored_names(),
        "chooser": [window.ui.comboBox_2.itemText(i) for i in range(window.ui.comboBox_2.count())],
        "log": log_of(window),
        "second": {"visible": second.isVisible(), "name": second.lineEdit_8.text(),
                   "cookie": second.lineEdit_2.text(),
                   "boxes": [box.text() for box in message_boxes_of(second)]},
    }
    # What was typed is still there to be saved under another name.
    second.lineEdit_8.clear()
    QtTest.QTest.keyClicks(second.lineEdit_8, NAME + "2")
    QtTest.QTest.mouseClick(second.pushButton, QtCore.Qt.LeftButton)
    wait_until(lambda: not second.isVisible())
    result["stored_after_rename"] = stored_names()
    return result


def slot(window):
    def broken():
        raise RuntimeError("slot went wrong")

    window.ui.pushButton.clicked.connect(broken)
    window.ui.pushButton.click()
    QtTest.QTest.mouseClick(window.ui.pushButton_7, QtCore.Qt.LeftButton)
    account = window.accountWindows[-1]
    return {"log": log_of(window), "account_window_shown": QtTest.QTest.qWaitForWindowExposed(account)}


def make_stores_read_only():
    """As the user met it: the folder of both stores, and the stores, can no
    longer be written. Root writes whatever the permission bits say, so for
    root the folder is mounted read-only on itself, in the mount namespace
    the test gave this process."""
    folder = os.path.dirname(DB.path)
    if os.geteuid() != 0:
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o400)
        os.chmod(folder, 0o500)
        return
    if os.readlink("/proc/self/ns/mnt") == os.readlink(f"/proc/{os.getppid()}/ns/mnt"):
        raise RuntimeError("as root, run this scenario in a mount namespace of its own (unshare -m)")
    for command in (["mount", "--bind", folder, folder], ["mount", "-o", "remount,ro,bind", folder]):
        subprocess.run(command, check=True)


def message_boxes_of(window):
    return [box for box in QtWidgets.QApplication.topLevelWidgets()
            if isinstance(box, QtWidgets.QMessageBox) and box.isVisible() and box.parent() is window]


def read_only(window):
    account = new_account_window(window, NAME, COOKIE)
    make_stores_read_only()
    QtTest.QTest.mouseClick(account.pushButton, QtCore.Qt.LeftButton)
    wait_until(lambda: "操作出错" in log_of(window) and message_boxes_of(account))
    [box] = message_boxes_of(account)
    return {
        "log": log_of(window),
        "box": box.text(),
        "account": {"visible": account.isVisible(), "name": account.lineEdit_8.text(),
                    "cookie": account.lineEdit_2.text()},
        "stored": stored_names(),
        "base_dir": BASE_DIR,
    }


def close_read_only(window):
    account = new_account_window(window, NAME, COOKIE)
    make_stores_read_only()
    window.close()
    return {"account_visible": account.isVisible(), "main_visible": window.isVisible()}


def drive(scenario):
    try:
        window = next(w for w in QtWidgets.QApplication.topLevelWidgets() if isinstance(w, host.MainWindow))
        assert QtTest.QTest.qWaitForWindowExposed(window)
        result = {"duplicate": duplicate, "slot": slot, "read_only": read_only,
                  "close_read_only": close_read_only}[scenario](window)
        print(json.dumps(result, ensure_ascii=False), flush=True)
        if window.isVisible():
            window.close()
    except BaseException:
        # A fault of the driver itself must not be taken for the host's.
        traceback.print_exc()
        QtWidgets.QApplication.exit(3)


def main():
    scenario = sys.argv[1]
    QtCore.QTimer.singleShot(0, lambda: drive(scenario))
    sys.exit(host.main(sys.argv[:1]))


if __name__ == "__main__":
    main()
