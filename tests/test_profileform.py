import types

import pytest
from PyQt5 import QtCore, QtWidgets
from PyQt5.QtCore import QSize, Qt
from PyQt5.QtWidgets import QFormLayout, QFrame, QSizePolicy

import app.profileform as profileform

PHONE = "13812345678"

# Every object of setupUi in creation order: name, class, parent ("Form" is the given widget).
OBJECTS = [
    ("verticalLayout_5", "QVBoxLayout", "Form"),
    ("groupBox_5", "QGroupBox", "Form"),
    ("gridLayout_5", "QGridLayout", "groupBox_5"),
    ("label_17", "QLabel", "groupBox_5"),
    ("label", "QLabel", "groupBox_5"),
    ("lineEdit_2", "QLineEdit", "groupBox_5"),
    ("lineEdit", "QLineEdit", "groupBox_5"),
    ("pushButton_2", "QPushButton", "groupBox_5"),
    ("pushButton_3", "QPushButton", "groupBox_5"),
    ("groupBox", "QGroupBox", "Form"),
    ("verticalLayout_2", "QVBoxLayout", "groupBox"),
    ("verticalLayout", "QVBoxLayout", "verticalLayout_2"),
    ("gridLayout_3", "QGridLayout", "verticalLayout"),
    ("checkBox_7", "QCheckBox", "groupBox"),
    ("checkBox_5", "QCheckBox", "groupBox"),
    ("checkBox_10", "QCheckBox", "groupBox"),
    ("checkBox_16", "QCheckBox", "groupBox"),
    ("checkBox_14", "QCheckBox", "groupBox"),
    ("checkBox_8", "QCheckBox", "groupBox"),
    ("checkBox_4", "QCheckBox", "groupBox"),
    ("checkBox_9", "QCheckBox", "groupBox"),
    ("checkBox_13", "QCheckBox", "groupBox"),
    ("checkBox_3", "QCheckBox", "groupBox"),
    ("checkBox_12", "QCheckBox", "groupBox"),
    ("checkBox_15", "QCheckBox", "groupBox"),
    ("checkBox_6", "QCheckBox", "groupBox"),
    ("checkBox_11", "QCheckBox", "groupBox"),
    ("checkBox_1", "QCheckBox", "groupBox"),
    ("checkBox_17", "QCheckBox", "groupBox"),
    ("line", "QFrame", "groupBox"),
    ("checkBox_2", "QCheckBox", "groupBox"),
    ("horizontalLayout", "QHBoxLayout", "verticalLayout"),
    ("gridLayout_4", "QGridLayout", "horizontalLayout"),
    ("checkBox_18", "QCheckBox", "groupBox"),
    ("spinBox_1", "QSpinBox", "groupBox"),
    ("label_2", "QLabel", "groupBox"),
    ("spinBox_2", "QSpinBox", "groupBox"),
    ("checkBox_19", "QCheckBox", "groupBox"),
    ("spinBox_3", "QSpinBox", "groupBox"),
    ("spinBox_4", "QSpinBox", "groupBox"),
    ("label_3", "QLabel", "groupBox"),
    ("gridLayout", "QGridLayout", "horizontalLayout"),
    ("horizontalLayout_3", "QHBoxLayout", "gridLayout"),
    ("label_5", "QLabel", "groupBox"),
    ("checkBox", "QCheckBox", "groupBox"),
    ("checkBox_20", "QCheckBox", "groupBox"),
    ("checkBox_21", "QCheckBox", "groupBox"),
    ("checkBox_22", "QCheckBox", "groupBox"),
    ("horizontalLayout_7", "QHBoxLayout", "gridLayout"),
    ("label_7", "QLabel", "groupBox"),
    ("radioButton_3", "QRadioButton", "groupBox"),
    ("buttonGroup_3", "QButtonGroup", "Form"),
    ("radioButton_4", "QRadioButton", "groupBox"),
    ("radioButton_6", "QRadioButton", "groupBox"),
    ("horizontalLayout_6", "QHBoxLayout", "verticalLayout_5"),
    ("groupBox_3", "QGroupBox", "Form"),
    ("formLayout", "QFormLayout", "groupBox_3"),
    ("label_11", "QLabel", "groupBox_3"),
    ("lineEdit_3", "QLineEdit", "groupBox_3"),
    ("label_12", "QLabel", "groupBox_3"),
    ("comboBox", "QComboBox", "groupBox_3"),
    ("label_8", "QLabel", "groupBox_3"),
    ("lineEdit_5", "QLineEdit", "groupBox_3"),
    ("label_6", "QLabel", "groupBox_3"),
    ("lineEdit_4", "QLineEdit", "groupBox_3"),
    ("line_2", "QFrame", "groupBox_3"),
    ("label_15", "QLabel", "groupBox_3"),
    ("label_9", "QLabel", "groupBox_3"),
    ("lineEdit_6", "QLineEdit", "groupBox_3"),
    ("label_13", "QLabel", "groupBox_3"),
    ("comboBox_2", "QComboBox", "groupBox_3"),
    ("label_14", "QLabel", "groupBox_3"),
    ("lineEdit_7", "QLineEdit", "groupBox_3"),
    ("label_18", "QLabel", "groupBox_3"),
    ("groupBox_2", "QGroupBox", "Form"),
    ("gridLayout_2", "QGridLayout", "groupBox_2"),
    ("checkBox_25", "QCheckBox", "groupBox_2"),
    ("checkBox_26", "QCheckBox", "groupBox_2"),
    ("plainTextEdit", "QPlainTextEdit", "groupBox_2"),
    ("plainTextEdit_2", "QPlainTextEdit", "groupBox_2"),
    ("verticalLayout_4", "QVBoxLayout", "horizontalLayout_6"),
    ("groupBox_4", "QGroupBox", "Form"),
    ("formLayout_2", "QFormLayout", "groupBox_4"),
    ("label_10", "QLabel", "groupBox_4"),
    ("horizontalLayout_5", "QHBoxLayout", "formLayout_2"),
    ("radioButton", "QRadioButton", "groupBox_4"),
    ("buttonGroup", "QButtonGroup", "Form"),
    ("spinBox_5", "QSpinBox", "groupBox_4"),
    ("label_4", "QLabel", "groupBox_4"),
    ("radioButton_2", "QRadioButton", "groupBox_4"),
    ("line_3", "QFrame", "groupBox_4"),
    ("label_16", "QLabel", "groupBox_4"),
    ("radioButton_5", "QRadioButton", "groupBox_4"),
    ("buttonGroup_2", "QButtonGroup", "Form"),
    ("radioButton_7", "QRadioButton", "groupBox_4"),
    ("horizontalLayout_8", "QHBoxLayout", "verticalLayout_4"),
    ("label_19", "QLabel", "Form"),
    ("lineEdit_8", "QLineEdit", "Form"),
    ("pushButton", "QPushButton", "Form"),
]
NAMES = [name for name, _, _ in OBJECTS]
CLASS_OF = {name: getattr(QtWidgets, cls) for name, cls, _ in OBJECTS}
PARENT_OF = {name: parent for name, _, parent in OBJECTS}
WIDGET_NAMES = [n for n in NAMES if issubclass(CLASS_OF[n], QtWidgets.QWidget)]

# The 75 translated texts in call order: object, setter kind, text.
TEXTS = [
    ("Form", "window", "账号配置"),
    ("groupBox_5", "title", "账号cookie"),
    ("label_17", "text", "cookie:"),
    ("label", "text", "wskey:"),
    ("lineEdit_2", "placeholder", "pt_pin=***;pt_key=***;"),
    ("lineEdit", "placeholder", "pin=***;wskey=***;"),
    ("pushButton_2", "text", "检测 wskey"),
    ("pushButton_3", "text", "检测cookie"),
    ("groupBox", "title", "信息筛选"),
    ("checkBox_7", "text", "美妆护肤"),
    ("checkBox_5", "text", "电脑办公"),
    ("checkBox_10", "text", "生鲜美食"),
    ("checkBox_16", "text", "更多惊喜"),
    ("checkBox_14", "text", "家庭清洁"),
    ("checkBox_8", "text", "服饰鞋包"),
    ("checkBox_4", "text", "手机数码"),
    ("checkBox_9", "text", "母婴玩具"),
    ("checkBox_13", "text", "个人护理"),
    ("checkBox_3", "text", "家用电器"),
    ("checkBox_12", "text", "钟表奢品"),
    ("checkBox_15", "text", "食品饮料"),
    ("checkBox_6", "text", "家居家装"),
    ("checkBox_11", "text", "图书音像"),
    ("checkBox_1", "text", "精选试用"),
    ("checkBox_17", "text", "全部选择"),
    ("checkBox_2", "text", "闪电试用"),
    ("checkBox_18", "text", "商品价格筛选"),
    ("label_2", "text", "-"),
    ("checkBox_19", "text", "付费价格筛选"),
    ("label_3", "text", "-"),
    ("label_5", "text", "过滤设置："),
    ("checkBox", "text", "过滤付费试"),
    ("checkBox_20", "text", "过滤闪电试"),
    ("checkBox_21", "text", "过滤种草试"),
    ("checkBox_22", "text", "过滤Plus"),
    ("label_7", "text", "排序设置："),
    ("radioButton_3", "text", "商品价格↓"),
    ("radioButton_4", "text", "中奖概率↓"),
    ("radioButton_6", "text", "商品数量↓"),
    ("groupBox_3", "title", "自动入会"),
    ("label_11", "text", "姓名："),
    ("lineEdit_3", "placeholder", "周子墨"),
    ("label_12", "text", "性别："),
    ("comboBox", "item0", "男"),
    ("comboBox", "item1", "女"),
    ("label_8", "text", "生日："),
    ("lineEdit_5", "text", "1988-12-08"),
    ("lineEdit_5", "placeholder", "1989-11-23"),
    ("label_6", "text", "手机："),
    ("lineEdit_4", "text", PHONE),
    ("lineEdit_4", "placeholder", PHONE),
    ("label_15", "text", "宝宝信息"),
    ("label_9", "text", "姓名："),
    ("lineEdit_6", "placeholder", "周墨"),
    ("label_13", "text", "性别："),
    ("comboBox_2", "item0", "男"),
    ("comboBox_2", "item1", "女"),
    ("label_14", "text", "生日："),
    ("lineEdit_7", "text", "2021-12-08"),
    ("lineEdit_7", "placeholder", "1989-11-23"),
    ("label_18", "text", "账号主信息"),
    ("groupBox_2", "title", "关键词过滤"),
    ("checkBox_25", "text", "仅包含"),
    ("checkBox_26", "text", "仅过滤"),
    ("plainTextEdit", "placeholder", "一行一个词"),
    ("plainTextEdit_2", "placeholder", "一行一个词"),
    ("groupBox_4", "title", "申请设置"),
    ("label_10", "text", "申请间隔："),
    ("label_4", "text", "秒"),
    ("radioButton_2", "text", " 5 - 60秒随机"),
    ("label_16", "text", "数量控制："),
    ("radioButton_5", "text", "自动扩充至300"),
    ("radioButton_7", "text", "只申请符合项"),
    ("label_19", "text", "账号自定义名称"),
    ("pushButton", "text", "保存"),
]

# Texts that never go through translation.
UNTRANSLATED_EMPTY = [
    ("radioButton", "text"),
    ("lineEdit_3", "text"),
    ("lineEdit_6", "text"),
    ("lineEdit_8", "text"),
    ("lineEdit_8", "placeholder"),
    ("lineEdit", "text"),
    ("lineEdit_2", "text"),
    ("plainTextEdit", "plain"),
    ("plainTextEdit_2", "plain"),
]

CATEGORY_BOXES = [f"checkBox_{i}" for i in range(1, 18)]
SPIN = "qt_spinbox_lineedit"
RADIOS = ["radioButton_3", "radioButton_4", "radioButton_6",
          "radioButton", "radioButton_2", "radioButton_5", "radioButton_7"]


def build(ui=None, widget=None):
    ui = profileform.Ui_Form() if ui is None else ui
    widget = QtWidgets.QWidget() if widget is None else widget
    ui.setupUi(widget)
    ui.widget = widget
    return ui


@pytest.fixture
def form(qtbot):
    ui = build()
    qtbot.addWidget(ui.widget)
    return ui


def obj(ui, name):
    return ui.widget if name == "Form" else getattr(ui, name)


def read(ui, name, kind):
    o = obj(ui, name)
    return {
        "window": lambda: o.windowTitle(),
        "title": lambda: o.title(),
        "text": lambda: o.text(),
        "placeholder": lambda: o.placeholderText(),
        "plain": lambda: o.toPlainText(),
        "item0": lambda: o.itemText(0),
        "item1": lambda: o.itemText(1),
    }[kind]()


def item_name(item):
    if item is None:
        return None
    if item.widget() is not None:
        return item.widget().objectName()
    if item.layout() is not None:
        return item.layout().objectName()
    return "<spacer>"


def module_proxy(real, **overrides):
    """A stand-in module that forwards every name it does not override."""
    mod = types.ModuleType(real.__name__)
    mod.__getattr__ = lambda name: getattr(real, name)
    mod.__dict__.update(overrides)
    return mod


# --- objects and tree -------------------------------------------------------


def test_attributes_classes_and_names(form):
    assert len(OBJECTS) == len(set(NAMES)) == 99
    counts = {"widget": 0, "layout": 0, "group": 0}
    for name in NAMES:
        o = getattr(form, name)
        assert type(o) is CLASS_OF[name], name
        assert o.objectName() == name
        if isinstance(o, QtWidgets.QWidget):
            counts["widget"] += 1
        elif isinstance(o, QtWidgets.QLayout):
            counts["layout"] += 1
        else:
            counts["group"] += 1
    assert counts == {"widget": 79, "layout": 17, "group": 3}
    assert set(vars(form)) == set(NAMES) | {"widget"}


@pytest.mark.parametrize("name", NAMES)
def test_parent(form, name):
    o = getattr(form, name)
    assert o.parent() is obj(form, PARENT_OF[name])


@pytest.mark.parametrize("layout, owner", [
    ("verticalLayout_5", "Form"),
    ("gridLayout_5", "groupBox_5"),
    ("verticalLayout_2", "groupBox"),
    ("formLayout", "groupBox_3"),
    ("gridLayout_2", "groupBox_2"),
    ("formLayout_2", "groupBox_4"),
])
def test_layout_installed_on_widget(form, layout, owner):
    assert obj(form, owner).layout() is getattr(form, layout)


@pytest.mark.parametrize("parent", sorted({p for p in PARENT_OF.values()
                                           if p == "Form" or p in WIDGET_NAMES}))
def test_children_in_creation_order(form, parent):
    own = set(NAMES)
    got = [c.objectName() for c in obj(form, parent).children() if c.objectName() in own]
    assert got == [n for n in NAMES if PARENT_OF[n] == parent]


GRIDS = {
    "gridLayout_5": {
        "size": (2, 3),
        "items": {
            "label": (0, 0, 1, 1), "lineEdit": (0, 1, 1, 1), "pushButton_2": (0, 2, 1, 1),
            "label_17": (1, 0, 1, 1), "lineEdit_2": (1, 1, 1, 1), "pushButton_3": (1, 2, 1, 1),
        },
    },
    "gridLayout_3": {
        "size": (3, 8),
        "items": {
            **{f"checkBox_{n}": (0, c, 1, 1) for c, n in enumerate([1, 3, 4, 5, 6, 7, 8, 9])},
            **{f"checkBox_{n}": (1, c, 1, 1) for c, n in enumerate([2, 10, 11, 12, 13, 14, 15, 16])},
            "checkBox_17": (2, 0, 1, 1),
            "line": (2, 1, 1, 7),
        },
    },
    "gridLayout_4": {
        "size": (2, 5),
        "items": {
            "checkBox_18": (0, 0, 1, 1), "spinBox_1": (0, 1, 1, 1), "label_2": (0, 2, 1, 1),
            "spinBox_2": (0, 3, 1, 2),
            "checkBox_19": (1, 0, 1, 1), "spinBox_3": (1, 1, 1, 1), "label_3": (1, 2, 1, 1),
            "spinBox_4": (1, 3, 1, 2),
        },
    },
    "gridLayout": {
        "size": (2, 2),
        "items": {"horizontalLayout_3": (0, 1, 1, 1), "horizontalLayout_7": (1, 1, 1, 1)},
    },
    "gridLayout_2": {
        "size": (2, 2),
        "items": {
            "checkBox_25": (0, 0, 1, 1), "checkBox_26": (0, 1, 1, 1),
            "plainTextEdit": (1, 0, 1, 1), "plainTextEdit_2": (1, 1, 1, 1),
        },
    },
}


@pytest.mark.parametrize("grid", GRIDS)
def test_grid_items_and_spans(form, grid):
    layout = getattr(form, grid)
    got = {item_name(layout.itemAt(i)): layout.getItemPosition(i) for i in range(layout.count())}
    assert got == GRIDS[grid]["items"]


@pytest.mark.parametrize("grid", GRIDS)
def test_grid_every_cell(form, grid):
    layout = getattr(form, grid)
    rows, cols = GRIDS[grid]["size"]
    assert (layout.rowCount(), layout.columnCount()) == (rows, cols)
    expected = {}
    for name, (r, c, rs, cs) in GRIDS[grid]["items"].items():
        for rr in range(r, r + rs):
            for cc in range(c, c + cs):
                expected[rr, cc] = name
    for r in range(rows):
        for c in range(cols):
            assert item_name(layout.itemAtPosition(r, c)) == expected.get((r, c)), (r, c)


FORM_ROWS = {
    "formLayout": [
        (None, "label_18", None),
        ("label_11", "lineEdit_3", None),
        ("label_12", "comboBox", None),
        ("label_8", "lineEdit_5", None),
        ("label_6", "lineEdit_4", None),
        (None, None, "line_2"),
        (None, "label_15", None),
        ("label_9", "lineEdit_6", None),
        ("label_13", "comboBox_2", None),
        ("label_14", "lineEdit_7", None),
    ],
    "formLayout_2": [
        ("label_10", "horizontalLayout_5", None),
        (None, "radioButton_2", None),
        (None, None, "line_3"),
        ("label_16", "radioButton_5", None),
        (None, "radioButton_7", None),
    ],
}


@pytest.mark.parametrize("layout_name", FORM_ROWS)
def test_form_layout_rows_and_roles(form, layout_name):
    layout = getattr(form, layout_name)
    rows = FORM_ROWS[layout_name]
    assert layout.rowCount() == len(rows)
    roles = (QFormLayout.LabelRole, QFormLayout.FieldRole, QFormLayout.SpanningRole)
    expected = {name: (row, role) for row, names in enumerate(rows)
                for role, name in zip(roles, names) if name}
    got = {item_name(layout.itemAt(i)): layout.getItemPosition(i) for i in range(layout.count())}
    assert got == expected
    for row, names in enumerate(rows):
        # Qt answers the field role of a spanning row with the spanning item.
        label, field, span = names
        assert item_name(layout.itemAt(row, QFormLayout.LabelRole)) == label
        assert item_name(layout.itemAt(row, QFormLayout.FieldRole)) == (field or span)
        assert item_name(layout.itemAt(row, QFormLayout.SpanningRole)) == span


BOXES = {
    "verticalLayout_5": ["groupBox_5", "groupBox", "horizontalLayout_6"],
    "verticalLayout_2": ["verticalLayout"],
    "verticalLayout": ["gridLayout_3", "horizontalLayout"],
    "horizontalLayout": ["gridLayout_4", "<spacer>", "gridLayout"],
    "horizontalLayout_3": ["label_5", "checkBox", "checkBox_20", "checkBox_21", "checkBox_22"],
    "horizontalLayout_7": ["label_7", "radioButton_3", "radioButton_4", "radioButton_6"],
    "horizontalLayout_6": ["groupBox_3", "groupBox_2", "verticalLayout_4"],
    "horizontalLayout_5": ["radioButton", "spinBox_5", "label_4"],
    "verticalLayout_4": ["groupBox_4", "horizontalLayout_8", "pushButton"],
    "horizontalLayout_8": ["label_19", "lineEdit_8"],
}


@pytest.mark.parametrize("box", BOXES)
def test_box_layout_items_and_stretch(form, box):
    layout = getattr(form, box)
    items = [layout.itemAt(i) for i in range(layout.count())]
    assert [item_name(i) for i in items] == BOXES[box]
    expected_stretch = [2, 3, 1] if box == "horizontalLayout_6" else [0] * len(items)
    assert [layout.stretch(i) for i in range(len(items))] == expected_stretch
    assert all(int(i.alignment()) == 0 for i in items)


def test_spacer_item(form):
    spacer = form.horizontalLayout.itemAt(1).spacerItem()
    assert spacer is not None
    assert spacer.sizeHint() == QSize(40, 20)
    policy = spacer.sizePolicy()
    assert (policy.horizontalPolicy(), policy.verticalPolicy()) == (
        QSizePolicy.Expanding, QSizePolicy.Minimum)


def test_margins_and_spacing(form):
    margins = form.gridLayout_5.contentsMargins()
    assert (margins.left(), margins.top(), margins.right(), margins.bottom()) == (9, 9, 9, 9)
    for grid in (form.gridLayout_5, form.gridLayout):
        assert (grid.horizontalSpacing(), grid.verticalSpacing()) == (6, 6)
    assert form.horizontalLayout_5.spacing() == 15


# --- child order by class (the snapshot's positions) ---------------------------

CLASS_ORDER = {
    "QCheckBox": [
        "checkBox_7", "checkBox_5", "checkBox_10", "checkBox_16", "checkBox_14", "checkBox_8",
        "checkBox_4", "checkBox_9", "checkBox_13", "checkBox_3", "checkBox_12", "checkBox_15",
        "checkBox_6", "checkBox_11", "checkBox_1", "checkBox_17", "checkBox_2", "checkBox_18",
        "checkBox_19", "checkBox", "checkBox_20", "checkBox_21", "checkBox_22", "checkBox_25",
        "checkBox_26",
    ],
    "QSpinBox": ["spinBox_1", "spinBox_2", "spinBox_3", "spinBox_4", "spinBox_5"],
    "QLineEdit": [
        "lineEdit_2", "lineEdit", SPIN, SPIN, SPIN, SPIN, "lineEdit_3", "lineEdit_5",
        "lineEdit_4", "lineEdit_6", "lineEdit_7", SPIN, "lineEdit_8",
    ],
    "QComboBox": ["comboBox", "comboBox_2"],
    "QPlainTextEdit": ["plainTextEdit", "plainTextEdit_2"],
    "QRadioButton": RADIOS,
}


@pytest.mark.parametrize("cls", CLASS_ORDER)
def test_find_children_order(form, cls):
    found = form.widget.findChildren(getattr(QtWidgets, cls))
    assert [w.objectName() for w in found] == CLASS_ORDER[cls]


def test_inner_editors_belong_to_their_spin_boxes(form, qtbot):
    form.widget.show()
    qtbot.waitExposed(form.widget)
    editors = [w for w in form.widget.findChildren(QtWidgets.QLineEdit) if w.objectName() == SPIN]
    assert [e.parent().objectName() for e in editors] == CLASS_ORDER["QSpinBox"]
    assert [e.text() for e in editors] == ["0", "99999", "0", "99999", "5"]


# --- default states -----------------------------------------------------------

CHECKED_BOXES = set(CATEGORY_BOXES) | {"checkBox", "checkBox_21"}


@pytest.mark.parametrize("name", CLASS_ORDER["QCheckBox"])
def test_check_box_default(form, name):
    box = getattr(form, name)
    expected = Qt.Checked if name in CHECKED_BOXES else Qt.Unchecked
    assert box.checkState() == expected
    assert not box.isTristate()


@pytest.mark.parametrize("name, minimum, maximum, value", [
    ("spinBox_1", 0, 9999999, 0),
    ("spinBox_2", 0, 999999, 99999),
    ("spinBox_3", 0, 9999999, 0),
    ("spinBox_4", 0, 999999, 99999),
    ("spinBox_5", 5, 99, 5),
])
def test_spin_box_range_and_value(form, name, minimum, maximum, value):
    box = getattr(form, name)
    assert (box.minimum(), box.maximum(), box.value()) == (minimum, maximum, value)
    assert (box.prefix(), box.suffix(), box.specialValueText(), box.singleStep()) == ("", "", "", 1)


def test_lower_bound_above_upper_bound_is_left_alone(form):
    form.spinBox_1.setValue(5000000)
    assert (form.spinBox_1.value(), form.spinBox_2.value()) == (5000000, 99999)


@pytest.mark.parametrize("group, members, checked", [
    ("buttonGroup_3", ["radioButton_3", "radioButton_4", "radioButton_6"], "radioButton_3"),
    ("buttonGroup", ["radioButton", "radioButton_2"], "radioButton"),
    ("buttonGroup_2", ["radioButton_5", "radioButton_7"], "radioButton_7"),
])
def test_button_groups(form, group, members, checked):
    g = getattr(form, group)
    buttons = [getattr(form, m) for m in members]
    assert g.buttons() == buttons
    assert g.exclusive()
    assert g.checkedButton() is getattr(form, checked)
    # Buttons added without an id get Qt's automatic ids -2, -3, ...
    assert [g.id(b) for b in buttons] == [-2 - i for i in range(len(buttons))]


@pytest.mark.parametrize("action, checked_after", [
    (None, {"radioButton_3", "radioButton", "radioButton_7"}),
    ("radioButton_2", {"radioButton_3", "radioButton_2", "radioButton_7"}),
    ("radioButton_5", {"radioButton_3", "radioButton", "radioButton_5"}),
    ("radioButton_6", {"radioButton_6", "radioButton", "radioButton_7"}),
    ("radioButton_4", {"radioButton_4", "radioButton", "radioButton_7"}),
])
def test_radio_exclusivity(form, action, checked_after):
    if action:
        getattr(form, action).setChecked(True)
    assert {r for r in RADIOS if getattr(form, r).isChecked()} == checked_after


@pytest.mark.parametrize("name", ["radioButton_3", "radioButton", "radioButton_7"])
def test_clicking_checked_radio_keeps_it_checked(form, name):
    button = getattr(form, name)
    button.click()
    assert button.isChecked()


GROUP_3_WIDGETS = [n for n in WIDGET_NAMES if PARENT_OF[n] == "groupBox_3"]


def test_membership_group_toggles_its_children(form):
    box = form.groupBox_3
    assert box.isCheckable() and not box.isChecked()
    assert len(GROUP_3_WIDGETS) == 17
    assert not any(getattr(form, n).isEnabled() for n in GROUP_3_WIDGETS)
    box.setChecked(True)
    assert all(getattr(form, n).isEnabled() for n in GROUP_3_WIDGETS)
    box.setChecked(False)
    assert not any(getattr(form, n).isEnabled() for n in GROUP_3_WIDGETS)


@pytest.mark.parametrize("name", ["groupBox_5", "groupBox", "groupBox_2", "groupBox_4"])
def test_other_group_boxes_not_checkable(form, name):
    assert not getattr(form, name).isCheckable()


@pytest.mark.parametrize("name", ["comboBox", "comboBox_2"])
def test_combo_boxes(form, name):
    combo = getattr(form, name)
    assert [combo.itemText(i) for i in range(combo.count())] == ["男", "女"]
    assert (combo.currentIndex(), combo.currentText()) == (0, "男")
    assert not combo.isEditable()


POLICIES = {
    "checkBox_17": (QSizePolicy.Fixed, QSizePolicy.Fixed),
    "label_5": (QSizePolicy.Minimum, QSizePolicy.Preferred),
    "label_7": (QSizePolicy.Minimum, QSizePolicy.Preferred),
    "radioButton_3": (QSizePolicy.Expanding, QSizePolicy.Fixed),
    "radioButton_4": (QSizePolicy.Expanding, QSizePolicy.Fixed),
    "radioButton_6": (QSizePolicy.Expanding, QSizePolicy.Fixed),
    "groupBox_2": (QSizePolicy.Expanding, QSizePolicy.Fixed),
    "label_4": (QSizePolicy.Preferred, QSizePolicy.Fixed),
    "pushButton": (QSizePolicy.Expanding, QSizePolicy.Expanding),
}


@pytest.mark.parametrize("name", [n for n in WIDGET_NAMES if CLASS_OF[n] is not QFrame])
def test_size_policy(form, name):
    policy = getattr(form, name).sizePolicy()
    fresh = CLASS_OF[name]().sizePolicy()
    expected = POLICIES.get(name, (fresh.horizontalPolicy(), fresh.verticalPolicy()))
    assert (policy.horizontalPolicy(), policy.verticalPolicy()) == expected
    assert (policy.horizontalStretch(), policy.verticalStretch()) == (0, 0)
    assert policy.hasHeightForWidth() == fresh.hasHeightForWidth()


def test_keyword_group_size_limits(form):
    assert form.groupBox_2.minimumSize() == QSize(170, 240)
    assert form.groupBox_2.maximumSize() == QSize(999, 999)


def test_select_all_box_keeps_left_to_right(form):
    assert form.checkBox_17.layoutDirection() == Qt.LeftToRight
    form.widget.setLayoutDirection(Qt.RightToLeft)
    assert form.checkBox_17.layoutDirection() == Qt.LeftToRight
    assert form.checkBox_1.layoutDirection() == Qt.RightToLeft


@pytest.mark.parametrize("name", ["line", "line_2", "line_3"])
def test_frame_lines(form, name):
    frame = getattr(form, name)
    assert (frame.frameShape(), frame.frameShadow()) == (QFrame.HLine, QFrame.Sunken)


@pytest.mark.parametrize("name", ["label_2", "label_3"])
def test_range_dashes_centred(form, name):
    assert getattr(form, name).alignment() == Qt.AlignCenter


# --- texts ----------------------------------------------------------------------


def test_texts_after_setup(form):
    assert {(n, k): read(form, n, k) for n, k, _ in TEXTS} == {(n, k): t for n, k, t in TEXTS}


@pytest.mark.parametrize("name, kind", UNTRANSLATED_EMPTY)
def test_empty_texts_after_setup(form, name, kind):
    assert read(form, name, kind) == ""


def test_retranslate_restores_samples_and_keeps_user_state(form):
    typed = {"lineEdit_5": "2000-01-01", "lineEdit_4": "13900000000", "lineEdit_7": "2010-10-10",
             "lineEdit_3": "张三", "lineEdit_6": "小张", "lineEdit_8": "账号一"}
    for name, text in typed.items():
        getattr(form, name).setText(text)
    form.comboBox.setCurrentIndex(1)
    form.comboBox_2.setCurrentIndex(1)
    form.checkBox_7.setChecked(False)
    form.checkBox_17.setCheckState(Qt.PartiallyChecked)
    form.checkBox_20.setChecked(True)
    form.radioButton_6.setChecked(True)
    form.radioButton_2.setChecked(True)
    form.spinBox_5.setValue(42)
    form.plainTextEdit.setPlainText("一\n二")
    form.groupBox_3.setChecked(True)

    form.retranslateUi(form.widget)

    assert form.lineEdit_5.text() == "1988-12-08"
    assert form.lineEdit_4.text() == PHONE
    assert form.lineEdit_7.text() == "2021-12-08"
    for name in ("lineEdit_3", "lineEdit_6", "lineEdit_8"):
        assert getattr(form, name).text() == typed[name]
    assert (form.comboBox.currentIndex(), form.comboBox_2.currentIndex()) == (1, 1)
    assert form.comboBox.currentText() == "女"
    assert form.checkBox_7.checkState() == Qt.Unchecked
    assert form.checkBox_17.checkState() == Qt.PartiallyChecked
    assert form.checkBox_20.isChecked()
    assert {r for r in RADIOS if getattr(form, r).isChecked()} == {
        "radioButton_6", "radioButton_2", "radioButton_7"}
    assert form.spinBox_5.value() == 42
    assert form.plainTextEdit.toPlainText() == "一\n二"
    assert form.groupBox_3.isChecked()
    assert form.radioButton.text() == ""


class PrefixTranslator(QtCore.QTranslator):
    def translate(self, context, source, disambiguation=None, n=-1):
        return "T:" + source if context == "Form" else None


@pytest.fixture
def translator(qapp):
    t = PrefixTranslator()
    yield t
    qapp.removeTranslator(t)


@pytest.mark.parametrize("install_before_setup", [False, True])
def test_installed_translator_applies(qtbot, qapp, translator, install_before_setup):
    ui = profileform.Ui_Form()
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    if install_before_setup:
        qapp.installTranslator(translator)
        ui.setupUi(widget)
    else:
        ui.setupUi(widget)
        qapp.installTranslator(translator)
        ui.retranslateUi(widget)
    ui.widget = widget
    assert {(n, k): read(ui, n, k) for n, k, _ in TEXTS} == {(n, k): "T:" + t for n, k, t in TEXTS}
    for name, kind in UNTRANSLATED_EMPTY:
        assert read(ui, name, kind) == "", (name, kind)

    qapp.removeTranslator(translator)
    ui.retranslateUi(widget)
    assert {(n, k): read(ui, n, k) for n, k, _ in TEXTS} == {(n, k): t for n, k, t in TEXTS}


# --- failures ---------------------------------------------------------------------


class Refused(Exception):
    pass


def assert_stopped_at(ui, widget, name):
    at = NAMES.index(name)
    for earlier in NAMES[:at]:
        assert getattr(ui, earlier).objectName() == earlier
    for later in NAMES[at:]:
        assert not hasattr(ui, later), later
    assert widget.windowTitle() == ""


def test_refused_attribute_ends_setup(qtbot):
    class Picky(profileform.Ui_Form):
        def __setattr__(self, name, value):
            if name == "comboBox":
                raise Refused(name)
            super().__setattr__(name, value)

    ui = Picky()
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    with pytest.raises(Refused):
        ui.setupUi(widget)
    assert_stopped_at(ui, widget, "comboBox")
    # The refused combo box was already made on its group box and stays there, unnamed.
    combos = ui.groupBox_3.findChildren(QtWidgets.QComboBox)
    assert [c.objectName() for c in combos] == [""]
    assert widget.layout() is ui.verticalLayout_5
    assert ui.label_12.parent() is ui.groupBox_3


def test_failing_qt_call_ends_setup(qtbot, monkeypatch):
    def broken_combo(*args):
        raise Refused("QComboBox")

    monkeypatch.setattr(profileform, "QtWidgets", module_proxy(QtWidgets, QComboBox=broken_combo))
    ui = profileform.Ui_Form()
    widget = QtWidgets.QWidget()
    qtbot.addWidget(widget)
    with pytest.raises(Refused):
        ui.setupUi(widget)
    assert_stopped_at(ui, widget, "comboBox")
    assert ui.lineEdit_3.parent() is ui.groupBox_3


# --- replaced Qt modules ----------------------------------------


def test_replaced_qtwidgets_is_used(qtbot, monkeypatch):
    made = []

    class RecordingCheckBox(QtWidgets.QCheckBox):
        def __init__(self, *args):
            super().__init__(*args)
            made.append(args)

    monkeypatch.setattr(profileform, "QtWidgets",
                        module_proxy(QtWidgets, QCheckBox=RecordingCheckBox))
    ui = build()
    qtbot.addWidget(ui.widget)
    assert len(made) == 25
    for name in CLASS_ORDER["QCheckBox"]:
        assert type(getattr(ui, name)) is RecordingCheckBox
    assert [args for args in made] == [(getattr(ui, PARENT_OF[n]),) for n in CLASS_ORDER["QCheckBox"]]
    assert type(ui.radioButton) is QtWidgets.QRadioButton


def test_replaced_qtcore_is_used(qtbot, monkeypatch):
    log = []

    def translate(*args):
        log.append(("translate",) + args)
        return QtCore.QCoreApplication.translate(*args)

    def connect_slots(widget):
        log.append(("connect", widget))

    fake = module_proxy(
        QtCore,
        QCoreApplication=types.SimpleNamespace(translate=translate),
        QMetaObject=types.SimpleNamespace(connectSlotsByName=connect_slots),
    )
    monkeypatch.setattr(profileform, "QtCore", fake)
    ui = build()
    qtbot.addWidget(ui.widget)
    assert log == [("translate", "Form", t) for _, _, t in TEXTS] + [("connect", ui.widget)]
    assert ui.widget.windowTitle() == "账号配置"


