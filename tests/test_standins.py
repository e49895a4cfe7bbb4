import gc
import threading

import pytest
from PyQt5 import QtCore, QtWidgets

from app.engine import CheckCookie, CheckWskey
from app.webjd import WebJD


class Recorder:
    """Collects callback calls together with the thread they ran on."""

    def __init__(self):
        self.calls = []

    def __call__(self, name):
        def record(*args):
            self.calls.append((name, args, threading.get_ident()))
        return record

    def named(self, name):
        return [args for n, args, _ in self.calls if n == name]

    def threads(self):
        return {tid for _, _, tid in self.calls}


def check_cookie(qtbot, cookie):
    rec = Recorder()
    check = CheckCookie(cookie, result=rec("result"))
    check.start()
    qtbot.waitUntil(lambda: bool(rec.calls), timeout=2000)
    return rec


def check_wskey(qtbot, wskey):
    rec = Recorder()
    check = CheckWskey(wskey, info=rec("info"), err=rec("err"), success=rec("success"))
    check.start()
    qtbot.waitUntil(lambda: bool(rec.named("err") or rec.named("success")), timeout=2000)
    qtbot.wait(30)  # anything arriving after the outcome would be a fault
    return rec


@pytest.mark.parametrize(
    "cookie, valid",
    [
        ("pt_pin=jd_user;pt_key=AAJabc-123;", True),
        ("pt_pin=%E4%B8%AD;pt_key=x;", True),
        ("", False),
        ("pt_pin=a;pt_key=b", False),
        ("pt_key=b;pt_pin=a;", False),
        ("pt_pin=;pt_key=b;", False),
        ("pt_pin=a;pt_key=;", False),
        (" pt_pin=a;pt_key=b;", False),
        ("pt_pin=a;pt_key=b;\n", False),
        ("pt_pin=a;pt_key=b;c;", False),
        ("pt_pin=a;x=1;pt_key=b;", False),
    ],
)
def test_check_cookie(qtbot, cookie, valid):
    rec = check_cookie(qtbot, cookie)
    qtbot.wait(20)
    assert rec.named("result") == [(valid,)]


def test_start_returns_before_callbacks_which_run_on_gui_thread(qtbot):
    rec = Recorder()
    cookie_check = CheckCookie("pt_pin=a;pt_key=b;", result=rec("result"))
    wskey_check = CheckWskey("pin=a;wskey=b;", info=rec("info"), err=rec("err"), success=rec("success"))
    cookie_check.start()
    wskey_check.start()
    assert rec.calls == []
    qtbot.waitUntil(lambda: bool(rec.named("result") and rec.named("success")), timeout=2000)
    assert rec.threads() == {threading.get_ident()}


def test_check_survives_when_caller_drops_it(qtbot):
    rec = Recorder()
    CheckCookie("pt_pin=a;pt_key=b;", result=rec("result")).start()
    gc.collect()
    qtbot.waitUntil(lambda: bool(rec.calls), timeout=2000)
    assert rec.named("result") == [(True,)]


def test_check_can_start_only_once(qtbot):
    check = CheckCookie("", result=lambda ok: None)
    check.start()
    with pytest.raises(RuntimeError):
        check.start()


def test_wskey_success_gives_a_valid_cookie_for_the_pin(qtbot):
    rec = check_wskey(qtbot, "pin=jd_user;wskey=secret123;")
    assert rec.named("err") == []
    [(cookie,)] = rec.named("success")
    assert cookie.startswith("pt_pin=jd_user;pt_key=")
    infos = rec.named("info")
    assert infos and all(isinstance(text, str) and text for (text,) in infos)
    assert rec.calls[-1][0] == "success"
    assert check_cookie(qtbot, cookie).named("result") == [(True,)]


def test_wskey_cookie_depends_on_wskey(qtbot):
    [(first,)] = check_wskey(qtbot, "pin=p;wskey=one;").named("success")
    [(second,)] = check_wskey(qtbot, "pin=p;wskey=two;").named("success")
    assert first != second


@pytest.mark.parametrize(
    "wskey",
    ["", "pin=a;wskey=b", "pin=;wskey=b;", "pin=a;wskey=;", "wskey=b;pin=a;", "pt_pin=a;pt_key=b;"],
)
def test_wskey_failure_calls_err_without_arguments(qtbot, wskey):
    rec = check_wskey(qtbot, wskey)
    assert rec.named("err") == [()]
    assert rec.named("success") == []


@pytest.fixture
def webjd(qtbot):
    received = []
    window = WebJD(cookie=lambda *args: received.append(args))
    qtbot.addWidget(window)
    window.show()
    qtbot.waitExposed(window)
    return window, received


def child(window, cls, name):
    widget = window.findChild(cls, name)
    assert widget is not None, name
    return widget


def test_webjd_ok_sends_user_then_cookie_and_closes(qtbot, webjd):
    window, received = webjd
    qtbot.keyClicks(child(window, QtWidgets.QLineEdit, "user"), "alice")
    qtbot.keyClicks(child(window, QtWidgets.QLineEdit, "cookie"), "pt_pin=alice;pt_key=k1;")
    qtbot.mouseClick(child(window, QtWidgets.QPushButton, "ok"), QtCore.Qt.LeftButton)
    assert received == [("alice", "pt_pin=alice;pt_key=k1;")]
    assert not window.isVisible()


@pytest.mark.parametrize("user, cookie", [("", "pt_pin=a;pt_key=b;"), ("alice", ""), ("  ", " ")])
def test_webjd_ok_needs_both_texts(qtbot, webjd, user, cookie):
    window, received = webjd
    child(window, QtWidgets.QLineEdit, "user").setText(user)
    child(window, QtWidgets.QLineEdit, "cookie").setText(cookie)
    qtbot.mouseClick(child(window, QtWidgets.QPushButton, "ok"), QtCore.Qt.LeftButton)
    assert received == []
    assert window.isVisible()
