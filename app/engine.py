"""Offline account checks.

Each check runs on a worker thread and reports back through queued Qt
signals, so the callbacks always run on the thread that made the check
(the GUI thread) and may touch widgets freely.
"""

import hashlib
import re
import threading
import time

from PyQt5 import QtCore

__all__ = ["CheckCookie", "CheckWskey", "cookie_is_valid"]

_COOKIE = re.compile(r"pt_pin=[^;]+;pt_key=[^;]+;")
_WSKEY = re.compile(r"pin=([^;]+);wskey=([^;]+);")

# Short pause per step, so callers see the work as asynchronous.
_STEP_DELAY = 0.005


def cookie_is_valid(cookie):
    return isinstance(cookie, str) and _COOKIE.fullmatch(cookie) is not None


class _Check(QtCore.QObject):
    # Checks in flight; keeps each one (and its Qt object) alive until its
    # last callback ran, even when the caller dropped it.
    _running = set()

    _done = QtCore.pyqtSignal()

    def __init__(self, parent=None):
        super().__init__(parent)
        self._thread = None
        self._done.connect(self._finish, QtCore.Qt.QueuedConnection)

    def start(self):
        if self._thread is not None:
            raise RuntimeError("a check can be started only once")
        _Check._running.add(self)
        self._thread = threading.Thread(
            target=self._run, name=type(self).__name__, daemon=True
        )
        self._thread.start()

    def _run(self):
        try:
            self._work()
        finally:
            self._done.emit()

    def _work(self):
        raise NotImplementedError

    def _finish(self):
        _Check._running.discard(self)


class CheckCookie(_Check):
    """Calls result(True) or result(False) once the cookie was checked."""

    _result = QtCore.pyqtSignal(bool)

    def __init__(self, cookie, result, parent=None):
        super().__init__(parent)
        self.cookie = cookie
        self._result.connect(result, QtCore.Qt.QueuedConnection)

    def _work(self):
        time.sleep(_STEP_DELAY)
        self._result.emit(cookie_is_valid(self.cookie))


class CheckWskey(_Check):
    """Trades a wskey for a cookie: info(text) reports progress, then either
    success(cookie) or err() is called."""

    _info = QtCore.pyqtSignal(str)
    _err = QtCore.pyqtSignal()
    _success = QtCore.pyqtSignal(str)

    def __init__(self, wskey, info, err, success, parent=None):
        super().__init__(parent)
        self.wskey = wskey
        self._info.connect(info, QtCore.Qt.QueuedConnection)
        self._err.connect(err, QtCore.Qt.QueuedConnection)
        self._success.connect(success, QtCore.Qt.QueuedConnection)

    def _work(self):
        self._info.emit("正在验证wskey…")
        time.sleep(_STEP_DELAY)
        match = _WSKEY.fullmatch(self.wskey) if isinstance(self.wskey, str) else None
        if match is None:
            self._info.emit("wskey格式不正确")
            self._err.emit()
            return
        pin, wskey = match.groups()
        self._info.emit("正在换取cookie…")
        time.sleep(_STEP_DELAY)
        key = hashlib.sha256(wskey.encode("utf-8")).hexdigest()
        self._info.emit("cookie已生成")
        self._success.emit(f"pt_pin={pin};pt_key={key};")
