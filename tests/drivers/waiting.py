"""Waiting on a condition inside a running Qt event loop, for the drivers."""
from PyQt5 import QtCore, QtTest


def wait_until(condition, timeout_ms=20000):
    timer = QtCore.QElapsedTimer()
    timer.start()
    while not condition():
        if timer.elapsed() > timeout_ms:
            raise TimeoutError("condition not reached")
        QtTest.QTest.qWait(20)
