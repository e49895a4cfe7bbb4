"""The methods and callables of the package's modules behave as defs do: their
signatures, their argument errors, and their frame in the traceback of an
error that leaves them."""
import gc
import inspect
import re
import traceback
import types
import weakref

import pytest
from PyQt5 import QtCore, QtWidgets

import app.conf as conf
import app.deskform as deskform
import app.profileform as profileform
import app.profilepanel as panel

FORMS = [profileform, deskform]
form_ids = pytest.mark.parametrize("form", FORMS, ids=lambda m: m.__name__.split(".")[-1])


class Refused(Exception):
    pass


def module_frames(failure, module, file=None):
    """(name, line) of the traceback's frames that belong to the module, outermost first."""
    file = module.__file__ if file is None else file
    return [(f.name, f.lineno) for f in traceback.extract_tb(failure.tb) if f.filename == file]


def frame_names(failure, module, file=None):
    return [name for name, _ in module_frames(failure, module, file)]


def proxy(real, missing=(), **overrides):
    """A stand-in module: the overrides, no `missing` names, the rest forwarded."""
    def forward(name):
        if name in missing:
            raise AttributeError(name)
        return getattr(real, name)
    mod = types.ModuleType(real.__name__)
    mod.__getattr__ = forward
    mod.__dict__.update(overrides)
    return mod


def refusing(cls, method):
    """A subclass of the Qt class whose `method` raises Refused."""
    def refuse(self, *args):
        raise Refused(method)
    return type(cls.__name__, (cls,), {method: refuse})


@pytest.fixture
def widget(qtbot):
    w = QtWidgets.QWidget()
    qtbot.addWidget(w)
    return w


# --- signatures ----------------------------------------------------------------------

SIGNATURES = [
    (profileform.Ui_Form.setupUi, "(self, Form)"),
    (profileform.Ui_Form.retranslateUi, "(self, Form)"),
    (deskform.Ui_Form.setupUi, "(self, Form)"),
    (deskform.Ui_Form.retranslateUi, "(self, Form)"),
    (panel.User.__init__, "(self, user=None, *args, **kwargs)"),
    (panel.User.load_user_data, "(self)"),
    (panel.User.check_cookie, "(self)"),
    (panel.User.check_wskey, "(self)"),
    (panel.User.save_user_data, "(self)"),
    (panel.User.add_user_cookie, "(self)"),
    (panel.User.init_kind_signal, "(self)"),
    (conf._CONFIG.__init__, "(self)"),
    (conf._CONFIG.ui_info, "(self)"),
    (conf._CONFIG.save_ui_config, "(self, data)"),
]


@pytest.mark.parametrize("method, signature", SIGNATURES, ids=lambda v: getattr(v, "__qualname__", None))
def test_signature_lists_the_parameters_as_a_def_does(method, signature):
    assert str(inspect.signature(method)) == signature


def test_bound_method_signature_leaves_out_self():
    assert str(inspect.signature(profileform.Ui_Form().setupUi)) == "(Form)"
    assert str(inspect.signature(conf.CONFIG.save_ui_config)) == "(data)"


def test_docstrings_stay_without_the_signature():
    assert panel.User.save_user_data.__doc__ == "\n        保存账号信息\n        :return:\n        "
    assert profileform.Ui_Form.setupUi.__doc__ is None


# --- argument errors -------------------------------------------------------------------

UNENCODABLE = {"\udcff": 1}


@pytest.fixture
def bound_calls(qapp):
    """One valid set of arguments for each method but the constructor of User."""
    def calls():
        yield "profileform setupUi", profileform.Ui_Form().setupUi, (QtWidgets.QWidget(),)
        yield "deskform retranslateUi", deskform.Ui_Form().retranslateUi, (QtWidgets.QWidget(),)
        yield "conf ui_info", conf.CONFIG.ui_info, ()
        yield "conf save_ui_config", conf.CONFIG.save_ui_config, ({},)
        yield "User save_user_data", panel.User().save_user_data, ()
    return list(calls())


def test_unencodable_keyword_is_an_unexpected_keyword(bound_calls):
    for label, method, args in bound_calls:
        with pytest.raises(TypeError, match="got an unexpected keyword argument") as failure:
            method(*args, **UNENCODABLE)
        assert "\udcff" in str(failure.value), label


class Ui_Form:
    """Defs of the same qualified names and parameters: the running interpreter's
    own messages for arguments that do not fit."""

    def setupUi(self, Form):
        pass


class User:
    def __init__(self, user=None, *args, **kwargs):
        pass


@pytest.mark.parametrize("call", [
    lambda cls: cls().setupUi(),
    lambda cls: cls.setupUi(),
    lambda cls: cls().setupUi(1, 2),
    lambda cls: cls().setupUi(1, Form=2),
    lambda cls: cls().setupUi(form=1),
    lambda cls: cls().setupUi(Form=1, form=2),
], ids=["missing", "two missing", "too many", "twice", "unexpected", "unexpected after"])
def test_argument_errors_read_as_a_defs(call):
    with pytest.raises(TypeError) as expected:
        call(Ui_Form)
    with pytest.raises(TypeError) as failure:
        call(profileform.Ui_Form)
    assert str(failure.value) == str(expected.value)
    assert str(failure.value).startswith("Ui_Form.setupUi()")
    # Like a def's, a binding error comes before the function's frame exists.
    assert frame_names(failure, profileform) == []


@pytest.mark.parametrize("call", [
    lambda cls: cls.__init__(),
    lambda cls: cls(1, user=2),
], ids=["no self", "user twice"])
def test_constructor_argument_errors_read_as_a_defs(qapp, call):
    with pytest.raises(TypeError) as expected:
        call(User)
    with pytest.raises(TypeError) as failure:
        call(panel.User)
    assert str(failure.value) == str(expected.value)


def test_keyword_arguments_bind_as_a_defs(widget):
    profileform.Ui_Form().setupUi(Form=widget)
    assert widget.objectName() == "Form"


# --- the method in the traceback -------------------------------------------------------

@form_ids
def test_setup_on_no_widget_fails_in_setup_ui(form):
    with pytest.raises(AttributeError, match="setObjectName") as failure:
        form.Ui_Form().setupUi(None)
    assert frame_names(failure, form) == ["setupUi"]


@form_ids
def test_form_whose_resize_raises(form, qtbot):
    form_widget = refusing(QtWidgets.QWidget, "resize")()
    qtbot.addWidget(form_widget)
    with pytest.raises(Refused) as failure:
        form.Ui_Form().setupUi(form_widget)
    assert frame_names(failure, form) == ["setupUi"]
    assert traceback.extract_tb(failure.tb)[-1].name == "refuse"


@form_ids
def test_own_retranslate_raising_inside_setup(form, widget):
    class Own(form.Ui_Form):
        def retranslateUi(self, Form):
            raise Refused("own")

    with pytest.raises(Refused) as failure:
        Own().setupUi(widget)
    names = [f.name for f in traceback.extract_tb(failure.tb)]
    assert frame_names(failure, form) == ["setupUi"]
    assert names.index("setupUi") < names.index("retranslateUi")


@form_ids
def test_retranslate_on_no_widget_fails_at_the_window_title(form):
    with pytest.raises(AttributeError, match="setWindowTitle") as failure:
        form.Ui_Form().retranslateUi(object())
    assert module_frames(failure, form) == [("retranslateUi", 0)]


@form_ids
def test_qtcore_without_the_translation_function(form, widget, monkeypatch):
    monkeypatch.setattr(form, "QtCore", proxy(QtCore, missing={"QCoreApplication"}))
    with pytest.raises(AttributeError, match="QCoreApplication") as failure:
        form.Ui_Form().setupUi(widget)
    assert frame_names(failure, form) == ["setupUi", "retranslateUi"]

    with pytest.raises(AttributeError) as again:
        form.Ui_Form().retranslateUi(widget)
    assert frame_names(again, form) == ["retranslateUi"]


# The first row of each table that makes a label or a check box, and the
# first row with a group box title: the line its frame names.
FIRST_ROWS = {
    profileform: {"QLabel": 4, "QCheckBox": 15, "title": 2},
    deskform: {"QLabel": 29, "QCheckBox": 7, "title": 4},
}


@form_ids
@pytest.mark.parametrize("cls", ["QLabel", "QCheckBox"])
def test_failing_row_is_the_line_of_setup_ui(form, widget, monkeypatch, cls):
    def refuse(*args):
        raise Refused(cls)
    monkeypatch.setattr(form, "QtWidgets", proxy(QtWidgets, **{cls: refuse}))
    with pytest.raises(Refused) as failure:
        form.Ui_Form().setupUi(widget)
    assert module_frames(failure, form) == [("setupUi", FIRST_ROWS[form][cls])]


@form_ids
def test_failing_text_inside_setup_has_both_frames_and_its_row(form, widget, monkeypatch):
    monkeypatch.setattr(form, "QtWidgets", proxy(QtWidgets, QGroupBox=refusing(QtWidgets.QGroupBox, "setTitle")))
    with pytest.raises(Refused) as failure:
        form.Ui_Form().setupUi(widget)
    (setup, _), retranslate = module_frames(failure, form)
    assert setup == "setupUi"
    assert retranslate == ("retranslateUi", FIRST_ROWS[form]["title"])


@form_ids
@pytest.mark.parametrize("file", [None, 42, b"bytes"], ids=["deleted", "number", "bytes"])
def test_frame_never_replaces_the_error(form, monkeypatch, file):
    if file is None:
        monkeypatch.delattr(form, "__file__")
    else:
        monkeypatch.setattr(form, "__file__", file)
    with pytest.raises(AttributeError, match="setObjectName") as failure:
        form.Ui_Form().setupUi(None)
    bare = form.__name__.split(".")[-1]
    assert frame_names(failure, form, file=f"<{bare}>") == ["setupUi"]


# --- the account window's methods and callbacks -----------------------------------------

class Store:
    def __init__(self, users=((), [], [])):
        self.users = users

    def load_users(self):
        return self.users

    def save_user_data(self, record):
        raise Refused("save_user_data")


class HeldCheck:
    """A cookie check that keeps its callback for the test to call."""
    made = []

    def __init__(self, cookie, result):
        self.result = result
        HeldCheck.made.append(self)

    def start(self):
        pass


@pytest.fixture
def window(qtbot, monkeypatch):
    monkeypatch.setattr(panel.QMessageBox, "information", staticmethod(lambda *args: None))
    monkeypatch.setattr(panel, "DB", Store(([], [], [])))
    monkeypatch.setattr(panel, "CheckCookie", HeldCheck)
    HeldCheck.made = []
    w = panel.User()
    qtbot.addWidget(w)
    w.lineEdit_8.setText("名")
    w.lineEdit_2.setText("pt_pin=a;pt_key=b;")
    return w


def test_method_of_the_window_in_the_traceback(window, monkeypatch):
    monkeypatch.setattr(panel, "DB", Store(None))
    with pytest.raises(TypeError, match="cannot unpack") as failure:
        window.save_user_data()
    assert frame_names(failure, panel) == ["save_user_data"]


def test_callbacks_of_a_save_in_the_traceback(window):
    window.save_user_data()
    (check,) = HeldCheck.made
    with pytest.raises(Refused) as failure:
        check.result(True)
    assert frame_names(failure, panel) == ["cookie_result", "save_data"]

    with pytest.raises(TypeError, match="unexpected keyword argument") as bad:
        check.result(True, **UNENCODABLE)
    assert frame_names(bad, panel) == []


def test_constructor_in_the_traceback(qapp, monkeypatch):
    def no_icon(data):
        raise Refused("BytesIcon")
    monkeypatch.setattr(panel, "BytesIcon", no_icon)
    with pytest.raises(Refused) as failure:
        panel.User()
    assert frame_names(failure, panel) == ["__init__"]


# --- callbacks are local functions -------------------------------------------------------

@pytest.mark.parametrize("start, qualname", [
    (lambda w: w.check_cookie(), "User.check_cookie.<locals>.result"),
    (lambda w: w.save_user_data(), "User.save_user_data.<locals>.cookie_result"),
], ids=["check", "save"])
def test_callback_is_a_local_function(window, start, qualname):
    start(window)
    callback = HeldCheck.made[-1].result
    assert callback.__name__ == qualname.rsplit(".", 1)[-1]
    assert callback.__qualname__ == qualname
    assert callback.__module__ == "app.profilepanel"
    assert re.fullmatch(rf"<function {re.escape(qualname)} at 0x[0-9a-f]+>", repr(callback))
    assert str(inspect.signature(callback)) == "(available)"

    def result(available):
        pass
    result.__qualname__ = qualname
    for args in [(), (1, 2)]:
        with pytest.raises(TypeError) as expected:
            result(*args)
        with pytest.raises(TypeError) as failure:
            callback(*args)
        assert str(failure.value) == str(expected.value)


def test_method_repr_is_a_defs(window):
    assert re.fullmatch(r"<function User.save_user_data at 0x[0-9a-f]+>", repr(panel.User.save_user_data))


def test_callbacks_are_made_without_the_modules_name(window, monkeypatch):
    # A def takes its __module__ from the globals when it runs, and goes on without one.
    monkeypatch.delattr(panel, "__name__")
    window.save_user_data()
    callback = HeldCheck.made[-1].result
    assert callback.__module__ is None
    assert callback.__qualname__ == "User.save_user_data.<locals>.cookie_result"


# --- weak references, as to defs --------------------------------------------------------

class Holder:
    """A check or web login window that keeps what it is handed, and nothing else."""
    made = []

    def __init__(self, *args, **kwargs):
        self.kwargs = kwargs
        Holder.made.append(self)

    def start(self):
        pass

    def show(self):
        pass


@pytest.fixture
def handing_window(window, monkeypatch):
    for name in ["CheckCookie", "CheckWskey", "WebJD"]:
        monkeypatch.setattr(panel, name, Holder)
    Holder.made = []
    window.lineEdit.setText("pin=a;wskey=b;")
    return window


@pytest.mark.parametrize("start, attribute, keyword", [
    (lambda w: w.check_cookie(), "verifyCookie", "result"),
    (lambda w: w.check_wskey(), "checkWskey", "err"),
    (lambda w: w.check_wskey(), "checkWskey", "success"),
    (lambda w: w.save_user_data(), "checkCookie", "result"),
    (lambda w: w.add_user_cookie(), "web", "cookie"),
], ids=["cookie check", "wskey error", "wskey success", "save", "web login"])
def test_callback_dies_with_its_last_holder(handing_window, start, attribute, keyword):
    start(handing_window)
    callback = getattr(handing_window, attribute).kwargs[keyword]
    ref = weakref.ref(callback)
    assert ref() is callback
    del callback
    assert ref() is not None
    setattr(handing_window, attribute, None)
    Holder.made = []
    assert ref() is None


@pytest.mark.parametrize("make, names", [
    (lambda: panel.User(), ["__init__", "load_user_data", "check_cookie", "check_wskey", "save_user_data",
                            "add_user_cookie", "init_kind_signal"]),
    (profileform.Ui_Form, ["setupUi", "retranslateUi"]),
    (deskform.Ui_Form, ["setupUi", "retranslateUi"]),
    (lambda: type(conf.CONFIG)(), ["__init__", "ui_info", "save_ui_config"]),
], ids=["User", "profileform Ui_Form", "deskform Ui_Form", "CONFIG"])
def test_weak_method_lives_as_long_as_its_object(qapp, make, names):
    owner = make()
    refs = {name: weakref.WeakMethod(getattr(owner, name)) for name in names}
    assert {name: ref() for name, ref in refs.items()} == {name: getattr(owner, name) for name in names}
    del owner
    gc.collect()
    assert {name: ref() for name, ref in refs.items()} == dict.fromkeys(names)
