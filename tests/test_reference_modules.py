"""The pure-Python reference modules of the benchmark (scripts/reference) make the
same calls, in the same order, as the built modules.

Both sides run with the same recording stand-ins for the Qt modules and the
outside objects they use, and the logs are compared line for line. Attribute
reads are not compared: only calls, with their receivers named and their
arguments rendered.
"""
import pathlib
import sys
import zlib

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets, sip

import app.deskform
import app.profileform
import app.profilepanel

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "scripts"))
import reference.deskform  # noqa: E402
import reference.profileform  # noqa: E402
import reference.profilepanel  # noqa: E402

NEW = object()  # receiver of a construction
FUNCTION = object()  # receiver of a plain function


class Recording:
    """Hands out stand-ins that log the calls made through them.

    Logged: constructions of the classes of a stand-in Qt module, calls on the
    classes (static functions), on the objects they made, on what those objects'
    methods return, on their signals, and on watched plain objects and functions.
    """

    def __init__(self):
        self.log = []  # [receiver, method, args, kwargs, result or object made]
        self.on = True
        self._classes = {}
        self._labels = {}  # id -> (object, label) for objects without a name of their own
        self._counts = {}

    def record(self, receiver, method, args, kwargs):
        """The entry logged, or None while recording is off."""
        if not self.on:
            return None
        entry = [receiver, method, args, kwargs, None]
        self.log.append(entry)
        return entry

    # --- stand-ins ------------------------------------------------------------

    def module(self, real):
        return _Module(self, real)

    def cls(self, real, statics=True):
        """A subclass of `real` that logs its construction and the calls on its
        instances; with `statics`, also the functions called on the class."""
        key = (real, statics)
        if key not in self._classes:
            self._classes[key] = self._subclass(real, statics)
        return self._classes[key]

    def function(self, label, fn):
        return _Call(self, FUNCTION, label, fn)

    def watch(self, label, obj):
        return _Watched(self, label, obj)

    def factory(self, label, cls):
        """Stands in for a class of plain Python: logs the construction and
        watches the object made."""
        def make(*args, **kwargs):
            entry = self.record(NEW, label, args, kwargs)
            made = _Watched(self, None, cls(*args, **kwargs))
            if entry:
                entry[4] = made
            return made
        return make

    def named(self, obj, label):
        self._labels[id(obj)] = (obj, label)
        return obj

    def _subclass(self, real, statics):
        recording = self

        def __init__(obj, *args, **kwargs):
            entry = recording.record(NEW, real.__name__, args, kwargs)
            if entry:
                entry[4] = obj
            real.__init__(obj, *args, **kwargs)

        def __getattribute__(obj, name):
            return recording.wrap(obj, name, real.__getattribute__(obj, name))

        namespace = {"__init__": __init__, "__getattribute__": __getattribute__}
        if not statics:
            return type(real)(real.__name__, (real,), namespace)
        meta = type(real)

        class Meta(meta):
            def __getattribute__(cls, name):
                value = meta.__getattribute__(cls, name)
                if name.startswith("_") or isinstance(value, type) or not callable(value):
                    return value
                return _Call(recording, real.__name__, name, value)

        return Meta(real.__name__, (real,), namespace)

    def wrap(self, receiver, name, value):
        if name.startswith("_"):
            return value
        if isinstance(value, QtCore.pyqtBoundSignal):
            return _Signal(self, receiver, name, value)
        if callable(value) and not isinstance(value, type):
            return _Call(self, receiver, name, value, results=True)
        return value

    def made(self, obj):
        return any(isinstance(obj, cls) for cls in self._classes.values())

    # --- rendering ------------------------------------------------------------

    def lines(self):
        was, self.on = self.on, False
        try:
            return [self.line(*entry[:4]) for entry in self.log]
        finally:
            self.on = was

    def line(self, receiver, method, args, kwargs):
        text = ", ".join([self.render(a) for a in args] + [f"{k}={self.render(v)}" for k, v in kwargs.items()])
        if receiver is NEW:
            return f"new {method}({text})"
        if receiver is FUNCTION:
            return f"{method}({text})"
        return f"{self.name(receiver)}.{method}({text})"

    def name(self, obj):
        if isinstance(obj, str):
            return obj
        if isinstance(obj, _Returned):
            return f"{self.name(obj._call.receiver)}.{obj._call.method}()"
        if isinstance(obj, _Watched) and obj._label:
            return obj._label
        if isinstance(obj, QtCore.QObject):
            try:
                own = QtCore.QObject.objectName(obj)
            except RuntimeError:  # deleted meanwhile
                own = ""
            if own:
                return own
        if isinstance(obj, _Watched):
            obj = obj._obj
        if id(obj) not in self._labels:
            kind = type(obj).__name__
            self._counts[kind] = self._counts.get(kind, 0) + 1
            self.named(obj, f"{kind}#{self._counts[kind]}")
        return self._labels[id(obj)][1]

    def render(self, value):
        if isinstance(value, _Call):
            return value.method if value.receiver is FUNCTION else f"{self.name(value.receiver)}.{value.method}"
        if isinstance(value, _Signal):
            return f"{self.name(value._receiver)}.{value._name}"
        if isinstance(value, QtCore.QSize):
            return f"QSize({QtCore.QSize.width(value)}, {QtCore.QSize.height(value)})"
        if value is None or type(value) in (bool, int, float, str):
            return repr(value)
        if isinstance(value, int):
            return enum_name(value)
        if isinstance(value, bytes):
            return f"<{len(value)} bytes {zlib.crc32(value):08x}>"
        if isinstance(value, list):
            return "[" + ", ".join(map(self.render, value)) + "]"
        if isinstance(value, tuple):
            return "(" + ", ".join(map(self.render, value)) + ")"
        if isinstance(value, dict):
            return "{" + ", ".join(f"{self.render(k)}: {self.render(v)}" for k, v in value.items()) + "}"
        if isinstance(value, type):
            return value.__name__
        if isinstance(value, (_Returned, _Watched, sip.simplewrapper)):
            return self.name(value)
        if callable(value) and hasattr(value, "__name__"):
            owner = getattr(value, "__self__", None)
            if isinstance(owner, QtCore.QObject):
                return f"{self.name(owner)}.{value.__name__}"
            return value.__name__
        return self.name(value)


class _Module:
    def __init__(self, recording, real):
        self._recording, self._real = recording, real

    def __getattr__(self, name):
        value = getattr(self._real, name)
        if isinstance(value, sip.wrappertype):
            return self._recording.cls(value)
        return value


class _Call:
    def __init__(self, recording, receiver, method, fn, results=False):
        self.recording, self.receiver, self.method, self.fn, self.results = recording, receiver, method, fn, results

    def __call__(self, *args, **kwargs):
        entry = self.recording.record(self.receiver, self.method, args, kwargs)
        result = self.fn(*args, **kwargs)
        # What Qt hands back (a widget's size policy, a table's header) is watched
        # too, so the calls made on it are logged.
        if self.results and isinstance(result, sip.simplewrapper) and not self.recording.made(result):
            result = _Returned(self, result)
        if entry:
            entry[4] = result
        return result


class _Returned:
    def __init__(self, call, value):
        self._call, self._value = call, value

    def __getattr__(self, name):
        return self._call.recording.wrap(self, name, getattr(self._value, name))


class _Watched:
    def __init__(self, recording, label, obj):
        self._recording, self._label, self._obj = recording, label, obj

    def __getattr__(self, name):
        return self._recording.wrap(self, name, getattr(self._obj, name))


class _Signal:
    def __init__(self, recording, receiver, name, signal):
        self._recording, self._receiver, self._name, self._signal = recording, receiver, name, signal

    def connect(self, slot, *rest):
        self._recording.record(self._receiver, f"{self._name}.connect", (slot,) + rest, {})
        return self._signal.connect(slot, *rest)

    def emit(self, *args):
        self._recording.record(self._receiver, f"{self._name}.emit", args, {})
        return self._signal.emit(*args)

    def __getattr__(self, name):
        return getattr(self._signal, name)


_ENUM_NAMES = {}


def enum_name(value):
    """Qt.AlignCenter for the value of QtCore.Qt.AlignCenter."""
    kind = type(value)
    if kind not in _ENUM_NAMES:
        scope = sys.modules[kind.__module__]
        path = kind.__qualname__.split(".")[:-1]
        for part in path:
            scope = getattr(scope, part)
        names = {}
        for name in sorted(dir(scope)):
            member = getattr(scope, name)
            if type(member) is kind:
                names.setdefault(int(member), ".".join(path + [name]))
        _ENUM_NAMES[kind] = names
    return _ENUM_NAMES[kind].get(int(value), f"{kind.__qualname__}({int(value)})")


# --- forms ----------------------------------------------------------------------


def build_setting(name, default):
    cache = pathlib.Path(app.deskform.__file__).parents[1] / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(encoding="utf-8").splitlines():
            if line.startswith(name + ":"):
                return line.split("=", 1)[1]
    return default


DEFAULT_ADDRESS = "https://example.org/android-cookie-tool"
# The reference holds the default address; a build may set another.
ADDRESS = build_setting("APP_TOOL_PAGE_ADDRESS", DEFAULT_ADDRESS)


def record_form(monkeypatch, module):
    """The calls of setupUi (which runs retranslateUi) on a fresh widget."""
    recording = Recording()
    monkeypatch.setattr(module, "QtWidgets", recording.module(QtWidgets))
    monkeypatch.setattr(module, "QtCore", recording.module(QtCore))
    recording.on = False
    form = recording.cls(QtWidgets.QWidget)()
    ui = recording.named(recording.cls(module.Ui_Form, statics=False)(), "self")
    recording.on = True
    ui.setupUi(form)
    lines = recording.lines()
    sip.delete(form)
    return [line.replace(ADDRESS, DEFAULT_ADDRESS) for line in lines]


@pytest.mark.parametrize("name", ["profileform", "deskform"])
def test_form_makes_the_same_calls(qapp, monkeypatch, name):
    built = record_form(monkeypatch, getattr(app, name))
    reference_calls = record_form(monkeypatch, getattr(reference, name))
    assert reference_calls == built


def record_reads(monkeypatch, module):
    """Every attribute read of setupUi on the form object and on the module's
    QtWidgets and QtCore, in order."""
    reads = []

    class Reading:
        def __init__(self, label, real):
            self._label, self._real = label, real

        def __getattr__(self, name):
            reads.append(f"{self._label}.{name}")
            return getattr(self._real, name)

    class Form(module.Ui_Form):
        def __getattribute__(self, name):
            reads.append(f"self.{name}")
            return super().__getattribute__(name)

    monkeypatch.setattr(module, "QtWidgets", Reading("QtWidgets", QtWidgets))
    monkeypatch.setattr(module, "QtCore", Reading("QtCore", QtCore))
    form = QtWidgets.QWidget()
    Form().setupUi(form)
    sip.delete(form)
    return reads


@pytest.mark.parametrize("name", ["profileform", "deskform"])
def test_form_reads_what_its_statements_read(qapp, monkeypatch, name):
    # One read of self.<name> per statement that names it, the layout before
    # the widget it places: what the same statements in Python read.
    built = record_reads(monkeypatch, getattr(app, name))
    assert built == record_reads(monkeypatch, getattr(reference, name))
    # The log must hold what differs when reads go wrong: the widget made,
    # named, then placed through its layout.
    first_label = ["QtWidgets.QLabel", "self.groupBox_5", "self.label_17", "self.gridLayout_5", "self.label_17"]
    if name == "profileform":
        assert any(built[i:i + 5] == first_label for i in range(len(built)))


def test_recording_sees_what_a_form_does(qapp, monkeypatch):
    # The comparison above is only as good as the log: it must hold the
    # constructions, the calls on what Qt returns and the module-level calls.
    lines = record_form(monkeypatch, app.deskform)
    assert lines[:3] == ["self.setupUi(Form)", "Form.setObjectName('Form')", "Form.resize(1508, 739)"]
    for line in [
        "new QVBoxLayout(Form)",
        "new QSizePolicy(QSizePolicy.Preferred, QSizePolicy.Fixed)",
        "groupBox.sizePolicy().hasHeightForWidth()",
        "new QSize(0, 240)",
        "groupBox.setMinimumSize(QSize(0, 240))",
        "tableWidget_6.verticalHeader().setStretchLastSection(False)",
        "new QSpacerItem(20, 40, QSizePolicy.Minimum, QSizePolicy.Expanding)",
        "verticalLayout_8.addItem(QSpacerItem#3)",
        "self.retranslateUi(Form)",
        "QCoreApplication.translate('Form', '待申请')",
        "tabWidget.indexOf(tab)",
        "QTableWidgetItem#1.setText('商品名称')",
        "checkBox_17.setLayoutDirection(Qt.LeftToRight)",
    ]:
        assert line in lines
    assert lines[-2:] == ["tabWidget.setCurrentIndex(6)", "QMetaObject.connectSlotsByName(Form)"]


# --- the account window -----------------------------------------------------------

# A stored account that differs from the form's defaults wherever it can.
STORED = [
    [0] + [2] * 14 + [1, 2] + [2, 0, 2, 0, 2, 0, 2, 0],
    [10, 500, 0, 99999, 7],
    ["pt_pin=bench;pt_key=bench;", "", "10", "500", "0", "99999", "周子墨", "1990-01-02", "13900000000", "", "2021-12-08",
     "7", "bench"],
    True,
    [1, 0],
    ["鞋\n'包'", ""],
    [False, True, False, False, True, True, False],
]
COOKIE = "pt_pin=new;pt_key=new;"
WSKEY = "pin=new;wskey=new;"
FRESH = "pt_pin=new;pt_key=fresh;"


class Store:
    """The account store in memory, holding the accounts "other" and "bench"."""

    def __init__(self):
        self.writes = []
        self.users = (["other", "bench"], ["", ""], ["{}", "{}"])
        self.fail = None  # makes the error the writes raise

    def load_users(self):
        return (list(self.users[0]),) + tuple(self.users[1:])

    def load_user_data(self, name):
        return (name, str(STORED), "{}")

    def save_user_data(self, record):
        self.writes.append(("save_user_data", record))
        if self.fail:
            raise self.fail()

    def update_user_data(self, record):
        self.writes.append(("update_user_data", record))
        if self.fail:
            raise self.fail()


class MessageBoxes:
    """Notes what the window had set when each box opened: a box is modal, so
    whatever the window sets after it waits until the user has closed it."""

    def __init__(self):
        self.shown = []

    def information(self, parent, title, text):
        self.shown.append((title, {name: getattr(parent, name, None) for name in ("cookieAvailable", "savePending")}))


class Doubles:
    """What a window case works with besides Qt: the store, the signals the
    window emitted, and every check and web login window it made."""

    def __init__(self, recording):
        self.recording = recording
        self.store = Store()
        self.boxes = MessageBoxes()
        self.emitted = []
        self.made = []
        # kind -> what each such object does in start(): reports (callback, *args), or an error class to raise
        self.prompt = {}
        self.refused = set()  # kinds whose construction raises
        self.raised = []  # what each step that failed raised

    def factory(self, kind):
        def make(*args, **callbacks):
            if kind in self.refused:
                raise RuntimeError(f"no {kind} now")
            return Held(self, kind, callbacks)
        return self.recording.factory(kind, make)

    def report(self, kind, callback, *args, which=-1):
        """A `kind` made (the last, unless `which` says) calls back, as a check
        or a web login window does."""
        held = [made for made in self.made if made.kind == kind]
        assert held, f"the case has no {kind} to report through"
        held[which].report(callback, *args)


class Held:
    """A check or a web login window that keeps the callbacks it is given."""

    def __init__(self, doubles, kind, callbacks):
        self.doubles, self.kind, self.callbacks = doubles, kind, callbacks
        self.label = f"{kind}#{sum(made.kind == kind for made in doubles.made) + 1}"
        doubles.recording.named(self, self.label)
        doubles.made.append(self)

    def report(self, callback, *args):
        self.doubles.recording.record(self, callback, args, {})
        self.callbacks[callback](*args)

    def start(self):
        for step in self.doubles.prompt.get(self.kind, ()):
            if isinstance(step, type):
                raise step("busy")
            self.report(*step)

    def show(self):
        pass


def new_account(User, doubles):
    return User()


def stored_account(User, doubles):
    return User("bench")


def window_case(*steps, opened_as=None, name="新账号", cookie=COOKIE, wskey="", available=False, prompt=None,
                before=None):
    """Steps, recorded, in a window opened and filled in unrecorded."""
    def run(User, doubles):
        doubles.recording.on = False
        window = User(opened_as)
        window.show()  # Qt fills a spin box's inner editor when it is first shown
        window.data.connect(lambda *values: doubles.emitted.append(values))
        window.lineEdit_8.setText(name)
        window.lineEdit_2.setText(cookie)
        window.lineEdit.setText(wskey)
        window.cookieAvailable = available
        doubles.prompt = prompt or {}
        if before:
            before(window, doubles)
        doubles.recording.on = True
        for step in steps:
            # As in the event loop, an error ends its step alone.
            try:
                step(window, doubles)
            except AssertionError:
                raise
            except Exception as error:
                doubles.raised.append(repr(error))
        doubles.recording.on = False
        return window
    return run


def slot(name):
    return lambda window, doubles: getattr(window, name)()


def click(name):
    return lambda window, doubles: getattr(window, name).click()


def report(kind, callback, *args, which=-1):
    return lambda window, doubles: doubles.report(kind, callback, *args, which=which)


def type_in(field, text):
    return lambda window, doubles: getattr(window, field).setText(text)


def refuse(kind):
    return lambda window, doubles: doubles.refused.add(kind)


# The buttons' connections are compared with the construction; a click would
# hand the recorded method the button's checked flag.
SAVE, CHECK_COOKIE, CHECK_WSKEY = slot("save_user_data"), slot("check_cookie"), slot("check_wskey")
VALID, INVALID = report("CheckCookie", "result", True), report("CheckCookie", "result", False)
WSKEY_INFO = report("CheckWskey", "info", "正在验证wskey…")
WSKEY_ERR, WSKEY_SUCCESS = report("CheckWskey", "err"), report("CheckWskey", "success", FRESH)
BUSY = RuntimeError


def read_only():
    return OSError(30, "Read-only file system")


def uncheck_select_all(window, doubles):
    window.checkBox_17.setCheckState(0)


WINDOW_CASES = {
    "new account": new_account,
    "stored account": stored_account,
    # saves that need no check
    "save of a new account": window_case(SAVE, available=True),
    "save of a stored account under another name": window_case(SAVE, opened_as="bench", name="bench2", available=True),
    "save of a stored account under its own name": window_case(SAVE, opened_as="bench", name="bench", available=True),
    "save of a wskey alone, cookie known good": window_case(SAVE, cookie="", wskey=WSKEY, available=True),
    "save of an account no longer stored": window_case(SAVE, opened_as="gone", name="gone", available=True),
    # saves refused
    "save refused, the name is taken": window_case(SAVE, opened_as="bench", name="other", available=True),
    "save of a new account refused, the name is taken": window_case(SAVE, name="bench"),
    "save refused, the name is empty": window_case(SAVE, name=""),
    "save refused, cookie and wskey empty": window_case(SAVE, cookie="", available=True),
    "save refused, the store gives two values": window_case(
        SAVE, before=lambda window, doubles: setattr(doubles.store, "users", (["other"], []))),
    # saves through the checks
    "save through a cookie check": window_case(SAVE, prompt={"CheckCookie": [("result", True)]}),
    "save, cookie valid later": window_case(SAVE, VALID),
    "save of a stored account renamed, cookie valid": window_case(SAVE, VALID, opened_as="bench", name="bench2"),
    "save, cookie invalid, no wskey": window_case(SAVE, INVALID),
    "save, cookie invalid, wskey check fails": window_case(SAVE, INVALID, WSKEY_INFO, WSKEY_ERR, wskey=WSKEY),
    "save, cookie invalid, wskey check succeeds": window_case(SAVE, INVALID, WSKEY_INFO, WSKEY_SUCCESS, wskey=WSKEY),
    "save of a wskey alone through both checks": window_case(SAVE, INVALID, WSKEY_SUCCESS, cookie="", wskey=WSKEY),
    "save of a stored account renamed through the wskey": window_case(
        SAVE, INVALID, WSKEY_SUCCESS, opened_as="bench", name="bench2", wskey=WSKEY),
    "save, both checks report from start()": window_case(
        SAVE, wskey=WSKEY,
        prompt={"CheckCookie": [("result", False)], "CheckWskey": [("info", "…"), ("success", FRESH)]}),
    "save clicked again while its check waits": window_case(SAVE, SAVE, VALID, SAVE),
    "save again after a failed wskey check": window_case(SAVE, INVALID, WSKEY_ERR, SAVE, wskey=WSKEY),
    "save again after an invalid cookie": window_case(SAVE, INVALID, SAVE),
    "name typed while a save waits": window_case(SAVE, type_in("lineEdit_8", "改名"), VALID),
    "write fails after the wskey check": window_case(
        SAVE, INVALID, WSKEY_SUCCESS, wskey=WSKEY,
        before=lambda window, doubles: setattr(doubles.store, "fail", read_only)),
    "save whose cookie check cannot be made": window_case(refuse("CheckCookie"), SAVE, SAVE),
    "save whose cookie check cannot start": window_case(SAVE, SAVE, prompt={"CheckCookie": [BUSY]}),
    "save whose wskey check cannot start": window_case(SAVE, INVALID, SAVE, wskey=WSKEY,
                                                      prompt={"CheckWskey": [BUSY]}),
    # the check buttons
    "check cookie, field empty": window_case(CHECK_COOKIE, cookie=""),
    "check cookie, valid": window_case(CHECK_COOKIE, VALID),
    "check cookie, invalid": window_case(CHECK_COOKIE, INVALID),
    "check cookie twice, the last report decides": window_case(
        CHECK_COOKIE, CHECK_COOKIE, report("CheckCookie", "result", True, which=0), INVALID),
    "check cookie that cannot be made": window_case(CHECK_COOKIE, refuse("CheckCookie"), CHECK_COOKIE),
    "check cookie that cannot start": window_case(CHECK_COOKIE, prompt={"CheckCookie": [BUSY]}),
    "cookie found valid, then edited and saved unchecked": window_case(
        CHECK_COOKIE, VALID, type_in("lineEdit_2", "edited"), SAVE),
    "check wskey, field empty": window_case(CHECK_WSKEY),
    "check wskey, info then err": window_case(CHECK_WSKEY, WSKEY_INFO, WSKEY_ERR, wskey=WSKEY),
    "check wskey, info then success": window_case(CHECK_WSKEY, WSKEY_INFO, WSKEY_SUCCESS, wskey=WSKEY),
    "wskey success, then saved unchecked": window_case(CHECK_WSKEY, WSKEY_SUCCESS, SAVE, wskey=WSKEY),
    "check wskey that cannot be made": window_case(CHECK_WSKEY, refuse("CheckWskey"), CHECK_WSKEY, wskey=WSKEY),
    "check wskey that cannot start": window_case(CHECK_WSKEY, wskey=WSKEY, prompt={"CheckWskey": [BUSY]}),
    # the web login window
    "web cookie, name empty": window_case(slot("add_user_cookie"), report("WebJD", "cookie", "网页账号", FRESH),
                                          name=""),
    "web cookie, name kept": window_case(slot("add_user_cookie"), report("WebJD", "cookie", "网页账号", FRESH)),
    "web login opened twice": window_case(slot("add_user_cookie"), slot("add_user_cookie"),
                                          report("WebJD", "cookie", "网页账号", FRESH)),
    "web login that cannot be made": window_case(slot("add_user_cookie"), refuse("WebJD"), slot("add_user_cookie")),
    # select-all
    "select all unchecked and checked": window_case(click("checkBox_17"), click("checkBox_17")),
    "one category unchecked and checked": window_case(click("checkBox_3"), click("checkBox_3")),
    "select all of a stored account": window_case(click("checkBox_17"), opened_as="bench", name="bench"),
    "select all asking for the categories' state": window_case(click("checkBox_17"), before=uncheck_select_all),
    "all categories but one, then the last": window_case(
        *[click(f"checkBox_{i}") for i in range(1, 17)], click("checkBox_16")),
}


def read_form(window):
    kids = window.findChildren
    return [
        [int(c.checkState()) for c in kids(QtWidgets.QCheckBox)],
        [s.value() for s in kids(QtWidgets.QSpinBox)],
        [e.text() for e in kids(QtWidgets.QLineEdit)],
        window.groupBox_3.isChecked(),
        [c.currentIndex() for c in kids(QtWidgets.QComboBox)],
        [p.toPlainText() for p in kids(QtWidgets.QPlainTextEdit)],
        [r.isChecked() for r in kids(QtWidgets.QRadioButton)],
    ]


def record_window(monkeypatch, qtbot, panel, form, case):
    """What a case does with `panel`'s User: the calls it makes through the
    form's Qt modules, the window's globals and methods, and what results."""
    recording = Recording()
    doubles = Doubles(recording)
    with monkeypatch.context() as patch:
        patch.setattr(form, "QtWidgets", recording.module(QtWidgets))
        patch.setattr(form, "QtCore", recording.module(QtCore))
        # The classes the window searches its children by stay Qt's own.
        for name in ("QRegExp", "QRegExpValidator", "QAction", "QStatusBar"):
            patch.setattr(panel, name, recording.cls(getattr(panel, name)))
        patch.setattr(panel, "QMessageBox", recording.watch("QMessageBox", doubles.boxes))
        patch.setattr(panel, "BytesIcon", recording.function("BytesIcon", panel.BytesIcon))
        patch.setattr(panel, "DB", recording.watch("DB", doubles.store))
        for kind in ("CheckCookie", "CheckWskey", "WebJD"):
            patch.setattr(panel, kind, doubles.factory(kind))
        window = case(recording.cls(panel.User, statics=False), doubles)
        recording.on = False
        qtbot.addWidget(window)
        lines = recording.lines()
    outcome = {
        "raised": doubles.raised,
        "state": read_form(window),
        "attributes": {name: getattr(window, name, None)
                       for name in ("user", "cookieAvailable", "savePending", "verified")},
        # which of the objects made each attribute keeps alive
        "held": {name: getattr(getattr(window, name, None), "label", None)
                 for name in ("verifyCookie", "checkCookie", "checkWskey", "web")},
        "status": window.statusbar.currentMessage(),
        "visible": window.isVisible(),
        "boxes": doubles.boxes.shown,
        "writes": doubles.store.writes,
        "emitted": doubles.emitted,
    }
    return lines, outcome


@pytest.mark.parametrize("case", WINDOW_CASES.values(), ids=WINDOW_CASES.keys())
def test_window_makes_the_same_calls(monkeypatch, qtbot, case):
    built, built_outcome = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform, case)
    calls, outcome = record_window(monkeypatch, qtbot, reference.profilepanel, reference.profileform, case)
    assert calls == built
    assert outcome == built_outcome


def test_recording_sees_what_the_window_does(monkeypatch, qtbot):
    made, _ = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform, stored_account)
    saved, outcome = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform,
                                   WINDOW_CASES["save of a stored account under another name"])
    assert made[:2] == ["new User('bench')", "Form.setupUi(Form)"]
    for line in [
        "DB.load_user_data('bench')",
        "Form.findChildren(QCheckBox)",
        "checkBox_7.setCheckState(0)",
        "new QRegExpValidator(QRegExp#2, Form)",
        "checkBox_17.clicked.connect(select)",
        "checkBox_1.stateChanged.connect(state_changed)",
        "lineEdit_2.addAction(QAction#1, QLineEdit.TrailingPosition)",
        "pushButton.clicked.connect(Form.save_user_data)",
        "Form.layout()",
        "verticalLayout_5.addWidget(QStatusBar#1)",
    ]:
        assert line in made
    assert saved[:2] == ["Form.save_user_data()", "lineEdit_8.text()"]
    assert "DB.load_users()" in saved and saved[-1] == "Form.close()"
    assert [kind for kind, _ in outcome["writes"]] == ["update_user_data"] and outcome["emitted"]


def test_recording_sees_the_callbacks(monkeypatch, qtbot):
    # The callbacks' comparison holds only if the log shows what each hands
    # out and what it does when it is called back, and the outcome what failed.
    lines, outcome = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform,
                                   WINDOW_CASES["save, cookie invalid, wskey check fails"])
    assert lines[-7:] == [
        "CheckCookie#1.result(False)",
        "new CheckWskey('pin=new;wskey=new;', info=QStatusBar#1.showMessage, err=error, success=success)",
        "CheckWskey#1.start()",
        "CheckWskey#1.info('正在验证wskey…')",
        "QStatusBar#1.showMessage('正在验证wskey…')",
        "CheckWskey#1.err()",
        "QMessageBox.information(Form, '错误', 'wskey无效或出现其他错误')",
    ]
    assert outcome["boxes"] == [("错误", {"cookieAvailable": False, "savePending": False})]
    assert outcome["held"] == {"verifyCookie": None, "checkCookie": "CheckCookie#1", "checkWskey": "CheckWskey#1",
                               "web": None}
    lines, outcome = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform,
                                   WINDOW_CASES["one category unchecked and checked"])
    assert lines[:2] == ["checkBox_3.click()", "checkBox_1.checkState()"] and "checkBox_17.setCheckState(1)" in lines
    _, outcome = record_window(monkeypatch, qtbot, app.profilepanel, app.profileform,
                               WINDOW_CASES["write fails after the wskey check"])
    assert outcome["raised"] == [repr(read_only())] and outcome["attributes"]["savePending"] is False


# --- what the window's statements read, and in which order ----------------------------

class HeldChecks:
    """Check objects that keep their callbacks; the test reports through them."""

    def __init__(self):
        self.made = []

    def __call__(self, *args, **callbacks):
        self.made.append(callbacks)
        return self

    def start(self):
        pass


def check_then_report(report):
    def run(window, checks):
        window.lineEdit.setText("pin=a;wskey=b;")
        window.save_user_data()
        report(checks.made[-1])
    return run


def save_then(*reports, wskey="pin=a;wskey=b;"):
    """A save whose checks report in turn: (callback, *args) on the last made."""
    def run(window, checks):
        window.lineEdit.setText(wskey)
        window.save_user_data()
        for callback, *args in reports:
            checks.made[-1][callback](*args)
    return run


def emptied(field, then):
    return lambda window, checks: (getattr(window, field).setText(""), then(window, checks))


READ_CASES = {
    "new account": lambda window, checks: None,
    "save, cookie known good": lambda window, checks: (setattr(window, "cookieAvailable", True),
                                                        window.save_user_data()),
    "save, cookie valid": check_then_report(lambda made: made["result"](True)),
    "save, cookie invalid, wskey valid": check_then_report(
        lambda made: made["result"](False)),
    "check cookie": lambda window, checks: (window.check_cookie(), checks.made[-1]["result"](True)),
    "check wskey": lambda window, checks: (window.lineEdit.setText("pin=a;wskey=b;"), window.check_wskey(),
                                           checks.made[-1]["success"]("pt_pin=c;pt_key=d;")),
    "web cookie": lambda window, checks: (window.add_user_cookie(), window.web.cookie("网页", COOKIE)),
    "select all": lambda window, checks: (window.checkBox_17.click(), window.checkBox_3.click()),
    "no category list": lambda window, checks: (setattr(window, "kindCheckBoxs", None), window.init_kind_signal()),
    "save, cookie invalid, no wskey": save_then(("result", False), wskey=""),
    "save, wskey check fails": save_then(("result", False), ("err",)),
    "save, wskey check succeeds": save_then(("result", False), ("success", "pt_pin=c;pt_key=d;")),
    "save refused, the name is taken": lambda window, checks: (window.lineEdit_8.setText("other"),
                                                               window.save_user_data()),
    "save refused, the name is empty": emptied("lineEdit_8", lambda window, checks: window.save_user_data()),
    "save refused, cookie and wskey empty": emptied("lineEdit_2", lambda window, checks: window.save_user_data()),
    "check cookie, field empty": emptied("lineEdit_2", lambda window, checks: window.check_cookie()),
    "check cookie, invalid": lambda window, checks: (window.check_cookie(), checks.made[-1]["result"](False)),
    "check wskey, field empty": lambda window, checks: window.check_wskey(),
    "check wskey fails": lambda window, checks: (window.lineEdit.setText("pin=a;wskey=b;"), window.check_wskey(),
                                                 checks.made[-1]["err"]()),
    "web cookie, name empty": emptied("lineEdit_8", lambda window, checks: (
        window.add_user_cookie(), window.web.cookie("网页", COOKIE))),
}

# The globals the window reads by name at run time.
WINDOW_GLOBALS = ["Qt", "QRegExp", "QRegExpValidator", "BytesIcon", "Icons", "QAction", "QLineEdit", "QMessageBox",
                  "QCheckBox", "QSpinBox", "QComboBox", "QPlainTextEdit", "QRadioButton", "QStatusBar", "DB",
                  "CheckCookie", "CheckWskey", "WebJD"]


class Web:
    def __init__(self, cookie):
        self.cookie = cookie

    def show(self):
        pass


def record_window_reads(monkeypatch, qtbot, panel, case, missing):
    """Every read of the window's attributes and every call of BytesIcon, up to
    the end of the case or its first error, with `missing` taken out of the
    module's globals (and the built-ins)."""
    reads = []

    class Window(panel.User):
        def __getattribute__(self, name):
            reads.append(f"self.{name}")
            return super().__getattribute__(name)

    def bytes_icon(data):
        reads.append("BytesIcon()")
        return QtGui.QIcon()

    checks = HeldChecks()
    with monkeypatch.context() as patch:
        patch.setattr(panel.QMessageBox, "information", staticmethod(lambda *args: reads.append("information()")))
        patch.setattr(panel, "DB", Store())
        patch.setattr(panel, "BytesIcon", bytes_icon)
        patch.setattr(panel, "CheckCookie", checks)
        patch.setattr(panel, "CheckWskey", checks)
        patch.setattr(panel, "WebJD", Web)
        if missing:
            patch.delattr(panel, missing)
        window = None
        try:
            window = Window("bench")
            window.lineEdit_2.setText(COOKIE)
            reads.append("-- case --")
            case(window, checks)
            outcome = "done"
        except Exception as error:
            outcome = f"{type(error).__name__}: {error}"
        finally:
            if window is not None:
                qtbot.addWidget(window)
    return reads, outcome


@pytest.mark.parametrize("missing", [None] + WINDOW_GLOBALS)
@pytest.mark.parametrize("case", READ_CASES.values(), ids=READ_CASES.keys())
def test_window_reads_what_its_statements_read(monkeypatch, qtbot, case, missing):
    # A statement reads its callee before the arguments, each name once, left
    # to right: with a global missing, the same reads come before the same error.
    built = record_window_reads(monkeypatch, qtbot, app.profilepanel, case, missing)
    assert built == record_window_reads(monkeypatch, qtbot, reference.profilepanel, case, missing)
