"""Drives the host in a real window: one phase per process, results as JSON on stdout.

phase "first":  add an account through the account window and the offline
                checks, take screenshots, change size and run mode, close.
phase "second": start again and read back what the first phase left.
"""
import json
import os
import sys

from PyQt5 import QtCore, QtGui, QtTest, QtWidgets

from app.host import MainWindow
from waiting import wait_until

ACCOUNT = "测试账号"
COOKIE = "pt_pin=tester;pt_key=abc123;"



def screenshot(path):
    QtTest.QTest.qWait(200)
    screen = QtGui.QGuiApplication.primaryScreen()
    if not screen.grabWindow(0).save(path):
        raise RuntimeError(f"could not write {path}")


def first(window, shots):
    ui = window.ui
    QtTest.QTest.mouseClick(ui.pushButton_7, QtCore.Qt.LeftButton)
    account = window.accountWindows[-1]
    assert QtTest.QTest.qWaitForWindowExposed(account)
    QtTest.QTest.keyClicks(account.lineEdit_2, COOKIE)
    account.lineEdit_8.setText(ACCOUNT)
    screenshot(os.path.join(shots, "account-window.png"))
    QtTest.QTest.mouseClick(account.pushButton, QtCore.Qt.LeftButton)
    wait_until(lambda: ui.comboBox_2.count() == 1)
    wait_until(lambda: not account.isVisible())
    window.raise_()
    screenshot(os.path.join(shots, "main-window.png"))
    result = {
        "chooser": [ui.comboBox_2.itemText(i) for i in range(ui.comboBox_2.count())],
        "table": [[ui.tableWidget_5.item(r, c).text() for c in range(3)]
                  for r in range(ui.tableWidget_5.rowCount())],
        "log": ui.textBrowser.toPlainText(),
        "account_window_closed": not account.isVisible(),
    }
    ui.radioButton_5.setChecked(True)
    window.resize(1550, 820)
    QtTest.QTest.qWait(100)
    window.close()
    return result


def second(window, shots):
    ui = window.ui
    reopened = None
    QtTest.QTest.mouseClick(ui.pushButton_15, QtCore.Qt.LeftButton)
    if window.accountWindows:
        account = window.accountWindows[-1]
        assert QtTest.QTest.qWaitForWindowExposed(account)
        reopened = {"name": account.lineEdit_8.text(), "cookie": account.lineEdit_2.text()}
        account.close()
    screenshot(os.path.join(shots, "main-window-restarted.png"))
    result = {
        "chooser": [ui.comboBox_2.itemText(i) for i in range(ui.comboBox_2.count())],
        "size": [window.width(), window.height()],
        "run_mode_batch": ui.radioButton_5.isChecked(),
        "reopened": reopened,
    }
    window.close()
    return result


def main():
    phase, shots = sys.argv[1], sys.argv[2]
    application = QtWidgets.QApplication(sys.argv[:1])
    window = MainWindow()
    window.show()
    assert QtTest.QTest.qWaitForWindowExposed(window)
    result = {"first": first, "second": second}[phase](window, shots)
    application.processEvents()
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
