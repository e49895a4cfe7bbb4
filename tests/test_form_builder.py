"""What the form builder does alike for both forms: the module and its class,
the frame of the form, retranslateUi on its own and overridden, the host's
window as its own form, and the Qt modules it uses."""
import os
import pathlib
import subprocess
import sys
import types

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

import app.deskform as deskform
import app.profileform as profileform


class Form:
    def __init__(self, module, size, title, layout, first_group_box, slot_button, other_button, last_object):
        self.module, self.size, self.title, self.layout = module, size, title, layout
        self.first_group_box, self.slot_button, self.other_button = first_group_box, slot_button, other_button
        self.last_object = last_object

    def __repr__(self):
        return self.module.__name__.split(".")[-1]


FORMS = [
    Form(profileform, (744, 529), "账号配置", "verticalLayout_5", "groupBox_5", "pushButton", "pushButton_2",
         "pushButton"),
    Form(deskform, (1508, 739), "Form", "verticalLayout_3", "groupBox", "pushButton_14", "pushButton_15",
         "lineEdit_3"),
]
each_form = pytest.mark.parametrize("form", FORMS, ids=repr)


@pytest.fixture
def built(qtbot, form):
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    ui = form.module.Ui_Form()
    ui.setupUi(widget)
    return ui, widget


def module_proxy(real, **overrides):
    """A stand-in module that forwards every name it does not override."""
    mod = types.ModuleType(real.__name__)
    mod.__getattr__ = lambda name: getattr(real, name)
    mod.__dict__.update(overrides)
    return mod


# --- module and class ------------------------------------------------------------

@each_form
def test_module_namespace(form):
    module = form.module
    assert sys.modules[module.__name__] is module and module.__doc__ is None
    assert {n for n in vars(module) if not n.startswith("__")} == {"QtCore", "QtGui", "QtWidgets", "Ui_Form"}
    assert (module.QtCore, module.QtGui, module.QtWidgets) == (QtCore, QtGui, QtWidgets)


@each_form
def test_ui_form_class(form):
    cls = form.module.Ui_Form
    assert cls.__bases__ == (object,) and type(cls) is type
    assert cls.__module__ == form.module.__name__ and cls.__qualname__ == "Ui_Form"
    assert cls.__doc__ is None and "__init__" not in vars(cls)
    assert [k for k in vars(cls) if not k.startswith("__")] == ["setupUi", "retranslateUi"]
    assert cls.setupUi.__qualname__ == "Ui_Form.setupUi"
    assert cls.retranslateUi.__qualname__ == "Ui_Form.retranslateUi"
    assert vars(cls()) == {}
    with pytest.raises(TypeError):
        cls(1)


@each_form
def test_import_fails_without_qtgui_and_leaves_no_module(form):
    # QtCore and QtWidgets stay importable, so only QtGui's absence can fail it.
    name = form.module.__name__
    script = f"""
import sys
sys.path.insert(0, {str(pathlib.Path(form.module.__file__).parents[1])!r})
import PyQt5
from PyQt5 import QtCore, QtWidgets
del PyQt5.QtGui
sys.modules["PyQt5.QtGui"] = None
try:
    import {name}
except ImportError as e:
    print(type(e).__name__, e.name, {name!r} in sys.modules, {name.split(".")[-1]!r} in sys.modules)
else:
    print("imported")
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    assert out.stdout.split() == ["ModuleNotFoundError", "PyQt5.QtGui", "False", "False"], out.stderr


@each_form
def test_qtgui_not_used_once_imported(form, qtbot, monkeypatch):
    class Unusable(types.ModuleType):
        def __getattr__(self, name):
            raise AssertionError(f"QtGui.{name} used")

    monkeypatch.setattr(form.module, "QtGui", Unusable("QtGui"))
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    ui = form.module.Ui_Form()
    ui.setupUi(widget)
    ui.retranslateUi(widget)
    assert widget.windowTitle() == form.title


# --- the frame ---------------------------------------------------------------------

@each_form
def test_form_frame(form, built):
    ui, widget = built
    assert widget.objectName() == "Form" and widget.windowTitle() == form.title
    assert (widget.width(), widget.height()) == form.size
    assert widget.layout() is getattr(ui, form.layout)


@each_form
@pytest.mark.parametrize("local", ["sizePolicy", "spacerItem", "_translate"])
def test_locals_are_not_attributes(form, built, local):
    ui, widget = built
    ui.retranslateUi(widget)
    assert not hasattr(ui, local)


@each_form
def test_form_connects_nothing_itself(form, built):
    ui, _ = built
    clickable = [o for o in vars(ui).values() if isinstance(o, (QtWidgets.QAbstractButton, QtWidgets.QGroupBox))]
    assert clickable
    assert [o.objectName() for o in clickable if o.receivers(o.clicked) or o.receivers(o.toggled)] == []


# --- retranslateUi on its own and overridden ------------------------------------------

@each_form
def test_retranslate_before_setup_sets_title_then_fails_at_first_group_box(form, qtbot):
    ui = form.module.Ui_Form()
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    with pytest.raises(AttributeError, match=form.first_group_box):
        ui.retranslateUi(widget)
    assert widget.windowTitle() == form.title
    assert vars(ui) == {}


@each_form
def test_host_override_of_retranslate_is_called(form, qtbot):
    calls = []

    class Host(form.module.Ui_Form):
        def retranslateUi(self, Form):
            calls.append((Form, hasattr(self, form.last_object)))

    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    ui = Host()
    ui.setupUi(widget)
    assert calls == [(widget, True)]
    assert widget.windowTitle() == ""
    assert getattr(ui, form.slot_button).text() == ""


# --- the host's window as its own form ----------------------------------------------

@each_form
def test_window_that_is_its_own_form_gets_slots_by_name(form, qtbot):
    slot = f"on_{form.slot_button}_clicked"

    def clicked(self):
        self.hits += 1
    # PyQt names the slot after the function.
    clicked.__name__ = slot

    Window = type("Window", (QtWidgets.QWidget, form.module.Ui_Form),
                  {slot: QtCore.pyqtSlot()(clicked), "hits": 0})
    window = Window()
    qtbot.addWidget(window)
    window.setupUi(window)
    assert (window.objectName(), window.windowTitle()) == ("Form", form.title)
    assert window.layout() is getattr(window, form.layout)
    assert getattr(window, form.first_group_box).parent() is window
    assert window.hits == 0
    getattr(window, form.slot_button).click()
    assert window.hits == 1
    getattr(window, form.other_button).click()
    assert window.hits == 1
