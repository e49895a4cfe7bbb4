"""The main window form app.deskform: its module, the tree setupUi builds and the texts retranslateUi sets."""
import pathlib
import traceback

import pytest
from PyQt5 import QtCore, QtWidgets

import app.deskform as deskform

Qt = QtCore.Qt
QSP = QtWidgets.QSizePolicy
MAX = 16777215

CREDIT = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400; font-style:normal;\">\n"
    '<p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0;'
    ' text-indent:0px;">感谢kelvaro大佬提供的接口！</p></body></html>'
)

INSTRUCTIONS = "\n".join([
    "使用前先添加账号",
    "",
    "可配置wskey，请自行使用抓包工具获取，也可不配置此参数，直接使用cookie登陆。在cookie失效时若wskey在有效期内会自动更新cookie。",
    "",
    "cookie为必要项。从wskey转换的cookie失效较短，但失效时会自动更新，使用短信登陆的cookie有效期为1个月。"
    "可自己在网页上登陆抓包，或使用下面的工具（安卓端软件）进行抓包提取。",
    "",
    "注意：",
    "1、如果出现异常，请终止运行后，再试，如果未响应，请重启程序。",
    "2、申请尽量间隔20小时以上，以防出现空数据响应。",
    "3、入会信息采用新接口，不用填写任何数据了。勾选自动入会即可。",
])


def build_setting(name, default):
    cache = pathlib.Path(deskform.__file__).parents[1] / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(encoding="utf-8").splitlines():
            if line.startswith(name + ":"):
                return line.split("=", 1)[1]
    return default


# The build may set another address; unless it does, the neutral default stands.
ADDRESS = build_setting("APP_TOOL_PAGE_ADDRESS", "https://example.org/android-cookie-tool")

HEADERS = {
    "tableWidget": ["商品名称", "商品价格", "试用价格", "份数", "申请人数", "中奖率‰",
                    "开始时间", "结束时间", "图片", "商品id", "类型", "申请状态"],
    "tableWidget_2": ["商品名称", "价格", "开奖时间", "图片", "商品id"],
    "tableWidget_3": ["商品", "图片", "id"],
    "tableWidget_6": ["商品", "地址", "时间"],
    "tableWidget_5": ["昵称", "wapCookie", "有效性"],
}

PAGES = [("tab", "待申请"), ("tab_2", "申请中"), ("tab_3", "已中选"), ("tab_4", "报告查询"),
         ("tab_5", "账号管理"), ("tab_6", "多线程日志"), ("tab_7", "使用说明")]

CATEGORY_BOXES = ["checkBox_7", "checkBox_5", "checkBox_10", "checkBox_16", "checkBox_14", "checkBox_8",
                  "checkBox_4", "checkBox_9", "checkBox_13", "checkBox_3", "checkBox_12", "checkBox_15",
                  "checkBox_6", "checkBox_11", "checkBox_1", "checkBox_17", "checkBox_2"]


@pytest.fixture
def build(qapp):
    """setupUi on a fresh form object and plain widget; returns both."""
    def make(form_class=QtWidgets.QWidget, ui_class=deskform.Ui_Form):
        form = form_class()
        ui = ui_class()
        ui.setupUi(form)
        return ui, form
    return make


@pytest.fixture(scope="module")
def built(qapp):
    ui, form = deskform.Ui_Form(), QtWidgets.QWidget()
    ui.setupUi(form)
    return ui, form


@pytest.fixture
def ui(built):
    return built[0]


def names(objects):
    return [o.objectName() for o in objects]


# --- attributes -----------------------------------------------------------------

CATALOGUE = {
    QtWidgets.QGroupBox: ["groupBox", "groupBox_2", "groupBox_4", "groupBox_3"],
    QtWidgets.QCheckBox: CATEGORY_BOXES + ["checkBox_19", "checkBox_18", "checkBox_22", "checkBox_20",
                                           "checkBox_21", "checkBox", "checkBox_25", "checkBox_26"],
    QtWidgets.QFrame: ["line", "line_2"],
    QtWidgets.QLabel: ["label_3", "label_2", "label_5", "label_7", "label_4", "label_8", "label_9", "label"],
    QtWidgets.QSpinBox: ["spinBox_2", "spinBox_1", "spinBox_4", "spinBox_3"],
    QtWidgets.QRadioButton: ["radioButton_3", "radioButton_4", "radioButton_6", "radioButton", "radioButton_2",
                             "radioButton_5"],
    QtWidgets.QComboBox: ["comboBox_2"],
    QtWidgets.QPushButton: ["pushButton_14", "pushButton_15", "pushButton", "pushButton_3", "pushButton_10",
                            "pushButton_4", "pushButton_13", "pushButton_11", "pushButton_7", "pushButton_8",
                            "pushButton_9"],
    QtWidgets.QPlainTextEdit: ["plainTextEdit", "plainTextEdit_2", "plainTextEdit_3"],
    QtWidgets.QTextBrowser: ["textBrowser", "textBrowser_2", "textBrowser_3"],
    QtWidgets.QLineEdit: ["lineEdit", "lineEdit_2", "lineEdit_3"],
    QtWidgets.QTabWidget: ["tabWidget"],
    QtWidgets.QWidget: [page for page, _ in PAGES],
    QtWidgets.QTableWidget: ["tableWidget", "tableWidget_2", "tableWidget_3", "tableWidget_6", "tableWidget_5"],
    QtWidgets.QButtonGroup: ["buttonGroup_4", "buttonGroup_3"],
    QtWidgets.QVBoxLayout: ["verticalLayout_3", "verticalLayout_2", "verticalLayout", "verticalLayout_7",
                            "verticalLayout_4", "verticalLayout_5", "verticalLayout_6", "verticalLayout_8",
                            "verticalLayout_9", "verticalLayout_10", "verticalLayout_11", "verticalLayout_12",
                            "verticalLayout_13", "verticalLayout_14"],
    QtWidgets.QHBoxLayout: ["horizontalLayout_2", "horizontalLayout", "horizontalLayout_3", "horizontalLayout_7",
                            "horizontalLayout_9", "horizontalLayout_10", "horizontalLayout_11",
                            "horizontalLayout_12", "horizontalLayout_13", "horizontalLayout_14"],
    QtWidgets.QGridLayout: ["gridLayout_3", "gridLayout_4", "gridLayout_2", "gridLayout"],
}


def test_exactly_the_catalogue_of_113_attributes(ui):
    attributes = vars(ui)
    assert len(attributes) == 113 == sum(map(len, CATALOGUE.values()))
    assert set(attributes) == {n for group in CATALOGUE.values() for n in group}
    for absent in ("sizePolicy", "spacerItem", "spacerItem1", "spacerItem2", "spacerItem3", "item", "_translate"):
        assert not hasattr(ui, absent)


@pytest.mark.parametrize("cls", CATALOGUE, ids=lambda c: c.__name__)
def test_attributes_by_class_in_creation_order(ui, cls):
    # Attributes are set as the objects are made, so their order is the creation order.
    made = [name for name, value in vars(ui).items() if type(value) is cls]
    assert made == CATALOGUE[cls]
    assert [getattr(ui, n).objectName() for n in made] == made


# --- containment ----------------------------------------------------------------

def spacer(w, h, horizontal, vertical):
    return f"spacer {w}x{h} {horizontal}/{vertical}"


def policy_name(value):
    return next(n for n in ("Fixed", "Minimum", "Maximum", "Preferred", "Expanding", "MinimumExpanding", "Ignored")
                if getattr(QSP, n) == value)


def describe(item):
    if item.widget() is not None:
        return item.widget().objectName()
    if item.layout() is not None:
        return item.layout().objectName()
    s = item.spacerItem()
    hint, policy = s.sizeHint(), s.sizePolicy()
    return spacer(hint.width(), hint.height(), policy_name(policy.horizontalPolicy()),
                  policy_name(policy.verticalPolicy()))


BOX_ITEMS = {
    "verticalLayout_3": ["horizontalLayout_2", "tabWidget"],
    "horizontalLayout_2": ["verticalLayout_2", "groupBox_2", "groupBox_4", "groupBox_3"],
    "verticalLayout_2": ["groupBox"],
    "verticalLayout": ["gridLayout_3", "horizontalLayout", "line_2", "horizontalLayout_9"],
    "horizontalLayout": ["gridLayout_4", spacer(40, 20, "Expanding", "Minimum"), "gridLayout_2"],
    "horizontalLayout_3": ["label_5", "checkBox_22", "checkBox_20", "checkBox_21", "checkBox"],
    "horizontalLayout_7": ["label_7", "radioButton_3", "radioButton_4", "radioButton_6"],
    "horizontalLayout_9": ["label_4", "comboBox_2", spacer(20, 20, "Expanding", "Minimum"), "pushButton_14",
                           "pushButton_15", "radioButton", "radioButton_2", "radioButton_5"],
    "verticalLayout_7": ["label_8"],
    "verticalLayout_4": ["textBrowser"],
    "verticalLayout_5": ["tableWidget"],
    "verticalLayout_6": ["tableWidget_2"],
    "horizontalLayout_10": ["tableWidget_3", "verticalLayout_8"],
    "verticalLayout_8": ["pushButton", "pushButton_3", spacer(20, 40, "Minimum", "Expanding")],
    "verticalLayout_9": ["horizontalLayout_11"],
    "horizontalLayout_11": ["tableWidget_6", "verticalLayout_10"],
    "verticalLayout_10": ["lineEdit", "pushButton_10", "horizontalLayout_12", "horizontalLayout_13",
                          "textBrowser_2"],
    "horizontalLayout_12": ["pushButton_4", "label_9", "pushButton_13"],
    "horizontalLayout_13": ["lineEdit_2", "pushButton_11"],
    "verticalLayout_11": ["horizontalLayout_14"],
    "horizontalLayout_14": ["tableWidget_5", "verticalLayout_12"],
    "verticalLayout_12": ["pushButton_7", "pushButton_8", "pushButton_9", spacer(20, 40, "Minimum", "Expanding")],
    "verticalLayout_13": ["textBrowser_3"],
    "verticalLayout_14": ["plainTextEdit_3", "label", "lineEdit_3"],
}
STRETCH = {"horizontalLayout_9": [1, 12, 0, 0, 0, 0, 0, 0]}


@pytest.mark.parametrize("layout", BOX_ITEMS)
def test_box_layout_items_in_order(ui, layout):
    box = getattr(ui, layout)
    items = [box.itemAt(i) for i in range(box.count())]
    assert [describe(item) for item in items] == BOX_ITEMS[layout]
    assert [box.stretch(i) for i in range(box.count())] == STRETCH.get(layout, [0] * box.count())
    assert all(int(item.alignment()) == 0 for item in items)


GRIDS = {
    "gridLayout_3": [
        ("checkBox_7", (0, 5, 1, 1)), ("checkBox_5", (0, 3, 1, 1)), ("checkBox_10", (1, 1, 1, 1)),
        ("checkBox_16", (1, 7, 1, 1)), ("checkBox_14", (1, 5, 1, 1)), ("checkBox_8", (0, 6, 1, 1)),
        ("checkBox_4", (0, 2, 1, 1)), ("checkBox_9", (0, 7, 1, 1)), ("checkBox_13", (1, 4, 1, 1)),
        ("checkBox_3", (0, 1, 1, 1)), ("checkBox_12", (1, 3, 1, 1)), ("checkBox_15", (1, 6, 1, 1)),
        ("checkBox_6", (0, 4, 1, 1)), ("checkBox_11", (1, 2, 1, 1)), ("checkBox_1", (0, 0, 1, 1)),
        ("checkBox_17", (2, 0, 1, 1)), ("line", (2, 1, 1, 7)), ("checkBox_2", (1, 0, 1, 1)),
    ],
    "gridLayout_4": [
        ("checkBox_19", (1, 0, 1, 1)), ("label_3", (1, 2, 1, 1)), ("spinBox_2", (0, 3, 1, 2)),
        ("label_2", (0, 2, 1, 1)), ("spinBox_1", (0, 1, 1, 1)), ("spinBox_4", (1, 3, 1, 2)),
        ("checkBox_18", (0, 0, 1, 1)), ("spinBox_3", (1, 1, 1, 1)),
    ],
    "gridLayout_2": [("horizontalLayout_3", (0, 1, 1, 1)), ("horizontalLayout_7", (1, 1, 1, 1))],
    "gridLayout": [("checkBox_25", (0, 0, 1, 1)), ("checkBox_26", (0, 1, 1, 1)),
                   ("plainTextEdit", (1, 0, 1, 1)), ("plainTextEdit_2", (1, 1, 1, 1))],
}


@pytest.mark.parametrize("layout", GRIDS)
def test_grid_cells_with_spans(ui, layout):
    grid = getattr(ui, layout)
    cells = [(describe(grid.itemAt(i)), tuple(grid.getItemPosition(i))) for i in range(grid.count())]
    assert cells == GRIDS[layout]


def test_grid_details(ui):
    assert (ui.gridLayout_3.rowCount(), ui.gridLayout_3.columnCount()) == (3, 8)
    assert all(ui.gridLayout_3.itemAtPosition(2, c).widget() is ui.line for c in range(1, 8))
    assert ui.gridLayout_2.itemAtPosition(0, 0) is None and ui.gridLayout_2.itemAtPosition(1, 0) is None
    assert ui.gridLayout_2.spacing() == 6


CONTAINERS = {
    "Form": (["groupBox", "groupBox_2", "groupBox_4", "groupBox_3", "tabWidget"], "verticalLayout_3"),
    "groupBox": (CATEGORY_BOXES[:16] + ["line", "checkBox_2", "checkBox_19", "label_3", "spinBox_2", "label_2",
                                        "spinBox_1", "spinBox_4", "checkBox_18", "spinBox_3", "label_5",
                                        "checkBox_22", "checkBox_20", "checkBox_21", "checkBox", "label_7",
                                        "radioButton_3", "radioButton_4", "radioButton_6", "line_2", "label_4",
                                        "comboBox_2", "pushButton_14", "pushButton_15", "radioButton",
                                        "radioButton_2", "radioButton_5"], "verticalLayout"),
    "groupBox_2": (["checkBox_25", "checkBox_26", "plainTextEdit", "plainTextEdit_2"], "gridLayout"),
    "groupBox_4": (["label_8"], "verticalLayout_7"),
    "groupBox_3": (["textBrowser"], "verticalLayout_4"),
    "tab": (["tableWidget"], "verticalLayout_5"),
    "tab_2": (["tableWidget_2"], "verticalLayout_6"),
    "tab_3": (["tableWidget_3", "pushButton", "pushButton_3"], "horizontalLayout_10"),
    "tab_4": (["tableWidget_6", "lineEdit", "pushButton_10", "pushButton_4", "label_9", "pushButton_13",
               "lineEdit_2", "pushButton_11", "textBrowser_2"], "verticalLayout_9"),
    "tab_5": (["tableWidget_5", "pushButton_7", "pushButton_8", "pushButton_9"], "verticalLayout_11"),
    "tab_6": (["textBrowser_3"], "verticalLayout_13"),
    "tab_7": (["plainTextEdit_3", "label", "lineEdit_3"], "verticalLayout_14"),
}


@pytest.mark.parametrize("container", CONTAINERS)
def test_child_widgets_in_creation_order_and_layout(built, container):
    ui, form = built
    widget = form if container == "Form" else getattr(ui, container)
    children, layout = CONTAINERS[container]
    assert names(c for c in widget.children() if isinstance(c, QtWidgets.QWidget)) == children
    assert widget.layout() is getattr(ui, layout)


def test_every_widget_is_placed_in_one_container(ui):
    placed = [n for children, _ in CONTAINERS.values() for n in children] + [p for p, _ in PAGES]
    assert sorted(placed) == sorted(n for n, v in vars(ui).items() if isinstance(v, QtWidgets.QWidget))


# --- the frame and the tab widget --------------------------------------------------

def test_tab_pages_in_order_with_titles(ui):
    tabs = ui.tabWidget
    assert [tabs.widget(i) for i in range(tabs.count())] == [getattr(ui, p) for p, _ in PAGES]
    assert [tabs.tabText(i) for i in range(tabs.count())] == [title for _, title in PAGES]
    assert tabs.currentIndex() == 6 and tabs.currentWidget() is ui.tab_7


# --- button groups ------------------------------------------------------------

GROUPS = {"buttonGroup_4": (["radioButton_3", "radioButton_4", "radioButton_6"], "radioButton_3"),
          "buttonGroup_3": (["radioButton", "radioButton_2", "radioButton_5"], "radioButton_2")}


@pytest.mark.parametrize("group", GROUPS)
def test_button_group_members_and_automatic_ids(built, group):
    ui, form = built
    buttons, preselected = GROUPS[group]
    g = getattr(ui, group)
    assert g.parent() is form and g.exclusive()
    assert names(g.buttons()) == buttons
    assert [g.id(getattr(ui, b)) for b in buttons] == [-2, -3, -4]
    assert g.checkedButton() is getattr(ui, preselected)


def test_button_groups_are_independent(build):
    ui, _ = build()
    ui.radioButton_6.setChecked(True)
    assert ui.buttonGroup_4.checkedButton() is ui.radioButton_6 and not ui.radioButton_3.isChecked()
    assert ui.buttonGroup_3.checkedButton() is ui.radioButton_2
    ui.radioButton_5.setChecked(True)
    assert ui.buttonGroup_3.checkedButton() is ui.radioButton_5 and not ui.radioButton_2.isChecked()
    assert ui.buttonGroup_4.checkedButton() is ui.radioButton_6


# --- tables -------------------------------------------------------------------

@pytest.mark.parametrize("table,rows_selected", [("tableWidget", False), ("tableWidget_2", False),
                                                 ("tableWidget_3", False), ("tableWidget_6", True),
                                                 ("tableWidget_5", True)])
def test_tables(ui, table, rows_selected):
    t = getattr(ui, table)
    assert (t.columnCount(), t.rowCount()) == (len(HEADERS[table]), 0)
    assert [t.horizontalHeaderItem(i).text() for i in range(t.columnCount())] == HEADERS[table]
    expected = QtWidgets.QAbstractItemView.SelectRows if rows_selected else QtWidgets.QAbstractItemView.SelectItems
    assert t.selectionBehavior() == expected
    assert t.verticalHeader().stretchLastSection() is False
    assert t.verticalHeaderItem(0) is None and t.item(0, 0) is None


# --- start states and sizes ------------------------------------------------------

def test_start_states(ui):
    checked = set(CATEGORY_BOXES) | {"checkBox_22", "checkBox_21"}
    boxes = {n for n, v in vars(ui).items() if isinstance(v, QtWidgets.QCheckBox)}
    assert {n for n in boxes if getattr(ui, n).isChecked()} == checked
    assert not any(getattr(ui, n).isTristate() or not getattr(ui, n).isEnabled() for n in boxes)
    assert (ui.comboBox_2.count(), ui.comboBox_2.currentIndex()) == (0, -1)
    for name in ("textBrowser", "textBrowser_3", "plainTextEdit", "plainTextEdit_2"):
        assert getattr(ui, name).toPlainText() == ""
    assert ui.lineEdit.text() == ui.lineEdit_2.text() == ""
    assert not ui.plainTextEdit_3.isReadOnly() and not ui.lineEdit_3.isReadOnly()


@pytest.mark.parametrize("name,maximum,value", [("spinBox_1", 9999999, 0), ("spinBox_2", 999999, 99999),
                                                ("spinBox_3", 9999999, 0), ("spinBox_4", 999999, 99999)])
def test_spin_box_ranges(ui, name, maximum, value):
    box = getattr(ui, name)
    assert (box.minimum(), box.maximum(), box.value()) == (0, maximum, value)


@pytest.mark.parametrize("name,horizontal,vertical", [
    ("groupBox", "Preferred", "Fixed"), ("checkBox_17", "Fixed", "Fixed"), ("label_5", "Minimum", "Preferred"),
    ("label_7", "Minimum", "Preferred"), ("radioButton_3", "Expanding", "Fixed"),
    ("radioButton_4", "Expanding", "Fixed"), ("radioButton_6", "Expanding", "Fixed"),
    ("label_4", "Fixed", "Preferred"), ("groupBox_2", "Fixed", "Fixed"), ("groupBox_4", "Fixed", "Fixed"),
    ("label_8", "Fixed", "Fixed"), ("groupBox_3", "Preferred", "Fixed"), ("lineEdit", "Minimum", "Fixed"),
    ("lineEdit_2", "Fixed", "Fixed"), ("textBrowser_2", "Fixed", "Expanding"),
])
def test_size_policies(ui, name, horizontal, vertical):
    policy = getattr(ui, name).sizePolicy()
    assert (policy_name(policy.horizontalPolicy()), policy_name(policy.verticalPolicy())) == (horizontal, vertical)
    assert (policy.horizontalStretch(), policy.verticalStretch()) == (0, 0)


@pytest.mark.parametrize("name,minimum,maximum", [
    ("groupBox", (0, 240), (MAX, MAX)), ("groupBox_2", (170, 240), (170, 240)),
    ("groupBox_4", (240, 0), (240, 240)), ("label_8", (220, 208), (200, 208)),
    ("groupBox_3", (0, 0), (MAX, 240)), ("textBrowser", (200, 0), (MAX, MAX)),
    ("lineEdit", (0, 0), (100, MAX)), ("pushButton_4", (23, 23), (23, 23)),
    ("pushButton_13", (23, 23), (23, 23)), ("lineEdit_2", (0, 0), (57, MAX)),
    ("pushButton_11", (0, 0), (35, MAX)), ("textBrowser_2", (0, 0), (100, MAX)),
])
def test_size_limits_as_stored(ui, name, minimum, maximum):
    widget = getattr(ui, name)
    assert (widget.minimumWidth(), widget.minimumHeight()) == minimum
    assert (widget.maximumWidth(), widget.maximumHeight()) == maximum


def test_preview_label_and_lines(ui):
    assert ui.label_8.styleSheet() == "background-color: rgb(240, 240, 240);"
    for label in (ui.label_8, ui.label_2, ui.label_3, ui.label_9):
        assert label.alignment() == Qt.AlignCenter
    for widget in (ui.label_8, ui.checkBox_17):
        assert widget.testAttribute(Qt.WA_SetLayoutDirection)
        assert widget.layoutDirection() == Qt.LeftToRight
    assert not ui.checkBox_16.testAttribute(Qt.WA_SetLayoutDirection)
    for line in (ui.line, ui.line_2):
        assert (line.frameShape(), line.frameShadow()) == (QtWidgets.QFrame.HLine, QtWidgets.QFrame.Sunken)


# --- recorded calls ---------------------------------------------------------------

ENUM_SCOPES = (QSP, QtWidgets.QFrame, QtWidgets.QAbstractItemView, Qt)


def enum_name(value):
    for scope in ENUM_SCOPES:
        for name in dir(scope):
            member = getattr(scope, name)
            if type(member) is type(value) and member == value:
                return name
    return repr(value)


class Recording:
    """Stands in for the module's QtWidgets: each class is a subclass whose
    instances log the methods called on them, and their construction."""

    def __init__(self):
        self.events = []  # (object or None, method or class name, args)
        self.on = True
        self._classes = {}

    def __getattr__(self, name):
        real = getattr(QtWidgets, name)
        if not isinstance(real, type):
            return real
        if name not in self._classes:
            self._classes[name] = self._recording(real)
        return self._classes[name]

    def _recording(self, real):
        recording = self

        def __init__(obj, *args):
            real.__init__(obj, *args)
            if recording.on:
                recording.events.append((None, real.__name__, args))

        def __getattribute__(obj, attr):
            value = real.__getattribute__(obj, attr)
            if attr.startswith("_") or not callable(value):
                return value

            def call(*args):
                if recording.on:
                    recording.events.append((obj, attr, args))
                return value(*args)
            return call

        return type(real.__name__, (real,), {"__init__": __init__, "__getattribute__": __getattribute__})

    def lines(self, form):
        """The events as text, objects by name; header items as table[column]."""
        items = {}
        for obj, method, args in self.events:
            if method == "setHorizontalHeaderItem":
                items[id(args[1])] = f"{obj.objectName()}[{args[0]}]"

        def name(obj):
            if obj is form:
                return "Form"
            if isinstance(obj, QtCore.QObject):
                return obj.objectName()
            if isinstance(obj, QtWidgets.QTableWidgetItem):
                return items.get(id(obj), "item")
            if isinstance(obj, QtWidgets.QSpacerItem):
                return "spacerItem"
            return "sizePolicy"

        def arg(value):
            if isinstance(value, QtCore.QSize):
                return f"QSize({value.width()}, {value.height()})"
            if isinstance(value, (QtCore.QObject, QtWidgets.QTableWidgetItem, QtWidgets.QSpacerItem, QSP)):
                return name(value)
            if isinstance(value, int) and type(value) not in (int, bool):
                return enum_name(value)
            return repr(value)

        out = []
        for obj, method, args in self.events:
            text = ", ".join(map(arg, args))
            out.append(f"new {method}({text})" if obj is None else f"{name(obj)}.{method}({text})")
        return out


@pytest.fixture
def recorded(qapp, monkeypatch):
    """setupUi with every QtWidgets call logged, cut where retranslateUi begins and ends:
    (building lines, retranslateUi lines, closing lines)."""
    recording = Recording()
    monkeypatch.setattr(deskform, "QtWidgets", recording)
    form = recording.QWidget()
    ui = deskform.Ui_Form()
    ui.setupUi(form)
    recording.on = False
    lines = recording.lines(form)[1:]  # without the making of Form
    start = lines.index("Form.setWindowTitle('Form')")
    end = lines.index("tabWidget.setCurrentIndex(6)")
    return lines[:start], lines[start:end], lines[end:]


def contains_run(lines, run):
    n = len(run)
    return any(lines[i:i + n] == run for i in range(len(lines) - n + 1))


SIZE_POLICY = ["new QSizePolicy({h}, {v})", "sizePolicy.setHorizontalStretch(0)", "sizePolicy.setVerticalStretch(0)",
               "{w}.sizePolicy()", "sizePolicy.setHeightForWidth(False)", "{w}.setSizePolicy(sizePolicy)"]


def size_policy(widget, h, v):
    return [line.format(w=widget, h=h, v=v) for line in SIZE_POLICY]


SETUP_RUNS = {
    "frame opening": [
        "Form.setObjectName('Form')", "Form.resize(1508, 739)",
        "new QVBoxLayout(Form)", "verticalLayout_3.setObjectName('verticalLayout_3')",
        "new QHBoxLayout()", "horizontalLayout_2.setObjectName('horizontalLayout_2')",
        "new QVBoxLayout()", "verticalLayout_2.setObjectName('verticalLayout_2')",
        "new QGroupBox(Form)", *size_policy("groupBox", "Preferred", "Fixed"),
        "groupBox.setMinimumSize(QSize(0, 240))", "groupBox.setObjectName('groupBox')",
        "new QVBoxLayout(groupBox)", "verticalLayout.setObjectName('verticalLayout')",
    ],
    "select-all box and line": [
        "new QCheckBox(groupBox)", *size_policy("checkBox_17", "Fixed", "Fixed"),
        "checkBox_17.setLayoutDirection(LeftToRight)", "checkBox_17.setChecked(True)",
        "checkBox_17.setObjectName('checkBox_17')", "gridLayout_3.addWidget(checkBox_17, 2, 0, 1, 1)",
        "new QFrame(groupBox)", "line.setFrameShape(HLine)", "line.setFrameShadow(Sunken)",
        "line.setObjectName('line')", "gridLayout_3.addWidget(line, 2, 1, 1, 7)",
    ],
    "upper-bound spin box, maximum before value": [
        "new QSpinBox(groupBox)", "spinBox_2.setMaximum(999999)", "spinBox_2.setProperty('value', 99999)",
        "spinBox_2.setObjectName('spinBox_2')", "gridLayout_4.addWidget(spinBox_2, 0, 3, 1, 2)",
    ],
    "spacer between the grids and the spaced grid": [
        "horizontalLayout.addLayout(gridLayout_4)", "new QSpacerItem(40, 20, Expanding, Minimum)",
        "horizontalLayout.addItem(spacerItem)", "new QGridLayout()", "gridLayout_2.setSpacing(6)",
        "gridLayout_2.setObjectName('gridLayout_2')",
    ],
    "first sort button makes its group": [
        "new QRadioButton(groupBox)", *size_policy("radioButton_3", "Expanding", "Fixed"),
        "radioButton_3.setChecked(True)", "radioButton_3.setObjectName('radioButton_3')",
        "new QButtonGroup(Form)", "buttonGroup_4.setObjectName('buttonGroup_4')",
        "buttonGroup_4.addButton(radioButton_3)", "horizontalLayout_7.addWidget(radioButton_3)",
    ],
    "filter section closed": [
        "gridLayout_2.addLayout(horizontalLayout_7, 1, 1, 1, 1)", "horizontalLayout.addLayout(gridLayout_2)",
        "verticalLayout.addLayout(horizontalLayout)", "new QFrame(groupBox)", "line_2.setFrameShape(HLine)",
        "line_2.setFrameShadow(Sunken)", "line_2.setObjectName('line_2')", "verticalLayout.addWidget(line_2)",
    ],
    "run row, stretch after its last item": [
        "new QSpacerItem(20, 20, Expanding, Minimum)", "horizontalLayout_9.addItem(spacerItem)",
        "new QPushButton(groupBox)", "pushButton_14.setObjectName('pushButton_14')",
        "horizontalLayout_9.addWidget(pushButton_14)",
        "new QPushButton(groupBox)", "pushButton_15.setObjectName('pushButton_15')",
        "horizontalLayout_9.addWidget(pushButton_15)",
        "new QRadioButton(groupBox)", "radioButton.setObjectName('radioButton')",
        "new QButtonGroup(Form)", "buttonGroup_3.setObjectName('buttonGroup_3')",
        "buttonGroup_3.addButton(radioButton)", "horizontalLayout_9.addWidget(radioButton)",
        "new QRadioButton(groupBox)", "radioButton_2.setChecked(True)", "radioButton_2.setObjectName('radioButton_2')",
        "buttonGroup_3.addButton(radioButton_2)", "horizontalLayout_9.addWidget(radioButton_2)",
        "new QRadioButton(groupBox)", "radioButton_5.setObjectName('radioButton_5')",
        "buttonGroup_3.addButton(radioButton_5)", "horizontalLayout_9.addWidget(radioButton_5)",
        "horizontalLayout_9.setStretch(0, 1)", "horizontalLayout_9.setStretch(1, 12)",
        "verticalLayout.addLayout(horizontalLayout_9)", "verticalLayout_2.addWidget(groupBox)",
        "horizontalLayout_2.addLayout(verticalLayout_2)",
    ],
    "preview box with a minimum wider than its maximum": [
        "new QGroupBox(Form)", *size_policy("groupBox_4", "Fixed", "Fixed"),
        "groupBox_4.setMinimumSize(QSize(240, 0))", "groupBox_4.setMaximumSize(QSize(240, 240))",
        "groupBox_4.setBaseSize(QSize(0, 0))", "groupBox_4.setObjectName('groupBox_4')",
        "new QVBoxLayout(groupBox_4)", "verticalLayout_7.setObjectName('verticalLayout_7')",
        "new QLabel(groupBox_4)", *size_policy("label_8", "Fixed", "Fixed"),
        "label_8.setMinimumSize(QSize(220, 208))", "label_8.setMaximumSize(QSize(200, 208))",
        "label_8.setLayoutDirection(LeftToRight)", "label_8.setStyleSheet('background-color: rgb(240, 240, 240);')",
        "label_8.setAlignment(AlignCenter)", "label_8.setObjectName('label_8')",
        "verticalLayout_7.addWidget(label_8)", "horizontalLayout_2.addWidget(groupBox_4)",
        "new QGroupBox(Form)", *size_policy("groupBox_3", "Preferred", "Fixed"),
        "groupBox_3.setMinimumSize(QSize(0, 0))", "groupBox_3.setMaximumSize(QSize(16777215, 240))",
        "groupBox_3.setObjectName('groupBox_3')",
    ],
    "frame middle and the first page": [
        "horizontalLayout_2.addWidget(groupBox_3)", "verticalLayout_3.addLayout(horizontalLayout_2)",
        "new QTabWidget(Form)", "tabWidget.setObjectName('tabWidget')",
        "new QWidget()", "tab.setObjectName('tab')", "new QVBoxLayout(tab)",
        "verticalLayout_5.setObjectName('verticalLayout_5')", "new QTableWidget(tab)",
        "tableWidget.setObjectName('tableWidget')", "tableWidget.setColumnCount(12)", "tableWidget.setRowCount(0)",
        *[line for i in range(12) for line in
          ("new QTableWidgetItem()", f"tableWidget.setHorizontalHeaderItem({i}, tableWidget[{i}])")],
        "verticalLayout_5.addWidget(tableWidget)", "tabWidget.addTab(tab, '')",
    ],
    "won offers button column": [
        "new QVBoxLayout()", "verticalLayout_8.setObjectName('verticalLayout_8')",
        "new QPushButton(tab_3)", "pushButton.setObjectName('pushButton')", "verticalLayout_8.addWidget(pushButton)",
        "new QPushButton(tab_3)", "pushButton_3.setObjectName('pushButton_3')",
        "verticalLayout_8.addWidget(pushButton_3)", "new QSpacerItem(20, 40, Minimum, Expanding)",
        "verticalLayout_8.addItem(spacerItem)", "horizontalLayout_10.addLayout(verticalLayout_8)",
        "tabWidget.addTab(tab_3, '')",
    ],
    "report table: row selection before the name": [
        "new QTableWidget(tab_4)", "tableWidget_6.setSelectionBehavior(SelectRows)",
        "tableWidget_6.setObjectName('tableWidget_6')", "tableWidget_6.setColumnCount(3)",
        "tableWidget_6.setRowCount(0)",
        *[line for i in range(3) for line in
          ("new QTableWidgetItem()", f"tableWidget_6.setHorizontalHeaderItem({i}, tableWidget_6[{i}])")],
        "tableWidget_6.verticalHeader()", "horizontalLayout_11.addWidget(tableWidget_6)",
    ],
    "paging row": [
        "new QPushButton(tab_4)", "pushButton_4.setMinimumSize(QSize(23, 23))",
        "pushButton_4.setMaximumSize(QSize(23, 23))", "pushButton_4.setObjectName('pushButton_4')",
        "horizontalLayout_12.addWidget(pushButton_4)", "new QLabel(tab_4)", "label_9.setAlignment(AlignCenter)",
        "label_9.setObjectName('label_9')", "horizontalLayout_12.addWidget(label_9)",
    ],
    "credit browser closes the report page": [
        "new QTextBrowser(tab_4)", *size_policy("textBrowser_2", "Fixed", "Expanding"),
        "textBrowser_2.setMaximumSize(QSize(100, 16777215))", "textBrowser_2.setObjectName('textBrowser_2')",
        "verticalLayout_10.addWidget(textBrowser_2)", "horizontalLayout_11.addLayout(verticalLayout_10)",
        "verticalLayout_9.addLayout(horizontalLayout_11)", "tabWidget.addTab(tab_4, '')",
    ],
    "account page": [
        "new QWidget()", "tab_5.setObjectName('tab_5')", "new QVBoxLayout(tab_5)",
        "verticalLayout_11.setObjectName('verticalLayout_11')", "new QHBoxLayout()",
        "horizontalLayout_14.setObjectName('horizontalLayout_14')", "new QTableWidget(tab_5)",
        "tableWidget_5.setSelectionBehavior(SelectRows)", "tableWidget_5.setObjectName('tableWidget_5')",
        "tableWidget_5.setColumnCount(3)", "tableWidget_5.setRowCount(0)",
        *[line for i in range(3) for line in
          ("new QTableWidgetItem()", f"tableWidget_5.setHorizontalHeaderItem({i}, tableWidget_5[{i}])")],
        "tableWidget_5.verticalHeader()", "horizontalLayout_14.addWidget(tableWidget_5)",
    ],
    "frame closing": [
        "verticalLayout_14.addWidget(lineEdit_3)", "tabWidget.addTab(tab_7, '')",
        "verticalLayout_3.addWidget(tabWidget)",
    ],
}


@pytest.mark.parametrize("run", SETUP_RUNS)
def test_setup_call_order(recorded, run):
    setup_lines = recorded[0]
    assert contains_run(setup_lines, SETUP_RUNS[run]), "\n".join(setup_lines)


def test_setup_names_each_object_once_and_sets_nothing_unlisted(recorded):
    setup_lines, _, closing = recorded
    assert closing == ["tabWidget.setCurrentIndex(6)"]
    named = [line for line in setup_lines if ".setObjectName(" in line]
    assert len(named) == 1 + 113 and named[0] == "Form.setObjectName('Form')"
    assert not any(".setContentsMargins(" in line or ".setValue(" in line or ".setMinimum(" in line
                   for line in setup_lines)
    assert sum(line.startswith("new QSpacerItem(") for line in setup_lines) == 4
    assert sum(line.startswith("new QTableWidgetItem(") for line in setup_lines) == 26


def test_setup_ends_with_texts_current_page_and_connection(qapp, monkeypatch):
    order = []
    real_connect = QtCore.QMetaObject.connectSlotsByName

    class Core:
        def __getattr__(self, name):
            return getattr(QtCore, name)

    class MetaObject:
        @staticmethod
        def connectSlotsByName(form):
            order.append(("connect", ui.tabWidget.currentIndex()))
            real_connect(form)

    class Host(deskform.Ui_Form):
        def retranslateUi(self, form):
            order.append(("retranslate", self.tabWidget.currentIndex()))
            super().retranslateUi(form)

    core = Core()
    core.QMetaObject = MetaObject
    monkeypatch.setattr(deskform, "QtCore", core)
    ui = Host()
    ui.setupUi(QtWidgets.QWidget())
    assert order == [("retranslate", 0), ("connect", 6)]


EXPECTED_TEXTS = [
    "Form.setWindowTitle('Form')",
    "groupBox.setTitle('信息筛选')",
    *[f"{box}.setText({text!r})" for box, text in zip(CATEGORY_BOXES, [
        "美妆护肤", "电脑办公", "生鲜美食", "更多惊喜", "家庭清洁", "服饰鞋包", "手机数码", "母婴玩具", "个人护理",
        "家用电器", "钟表奢品", "食品饮料", "家居家装", "图书音像", "精选试用", "全部选择", "闪电试用"])],
    "checkBox_19.setText('付费价格筛选')", "label_3.setText('-')", "label_2.setText('-')",
    "checkBox_18.setText('商品价格筛选')", "label_5.setText('过滤设置：')", "checkBox_22.setText('过滤付费试')",
    "checkBox_20.setText('过滤闪电试')", "checkBox_21.setText('过滤种草试')", "checkBox.setText('过滤Plus')",
    "label_7.setText('排序设置：')", "radioButton_3.setText('商品价格↓')", "radioButton_4.setText('中奖概率↓')",
    "radioButton_6.setText('商品数量↓')", "label_4.setText('账号')", "pushButton_14.setText('开始运行')",
    "pushButton_15.setText('编辑配置')", "radioButton.setText('单线运行')", "radioButton_2.setText('循环运行')",
    "radioButton_5.setText('批量运行')",
    "groupBox_2.setTitle('关键词过滤')", "checkBox_25.setText('仅包含')", "checkBox_26.setText('仅过滤')",
    "plainTextEdit.setPlaceholderText('一行一个词')", "plainTextEdit_2.setPlaceholderText('一行一个词')",
    "groupBox_4.setTitle('商品预览')", "label_8.setText('点击列表查看')", "groupBox_3.setTitle('操作日志')",
    *[f"tableWidget[{i}].setText({t!r})" for i, t in enumerate(HEADERS["tableWidget"])],
    "tabWidget.setTabText(0, '待申请')",
    *[f"tableWidget_2[{i}].setText({t!r})" for i, t in enumerate(HEADERS["tableWidget_2"])],
    "tabWidget.setTabText(1, '申请中')",
    *[f"tableWidget_3[{i}].setText({t!r})" for i, t in enumerate(HEADERS["tableWidget_3"])],
    "pushButton.setText('查询')", "pushButton_3.setText('全部查新')", "tabWidget.setTabText(2, '已中选')",
    *[f"tableWidget_6[{i}].setText({t!r})" for i, t in enumerate(HEADERS["tableWidget_6"])],
    "lineEdit.setPlaceholderText('关键字')", "pushButton_10.setText('查询')", "pushButton_4.setText('＜')",
    "label_9.setText('0/0')", "pushButton_13.setText('＞')", "pushButton_11.setText('跳转')",
    f"textBrowser_2.setHtml({CREDIT!r})", "tabWidget.setTabText(3, '报告查询')",
    *[f"tableWidget_5[{i}].setText({t!r})" for i, t in enumerate(HEADERS["tableWidget_5"])],
    "pushButton_7.setText('添加账号')", "pushButton_8.setText('批量验证')", "pushButton_9.setText('全部删除')",
    "tabWidget.setTabText(4, '账号管理')", "tabWidget.setTabText(5, '多线程日志')",
    f"plainTextEdit_3.setPlainText({INSTRUCTIONS!r})", "label.setText('安卓京东cookie获取工具')",
    f"lineEdit_3.setText({ADDRESS!r})", "tabWidget.setTabText(6, '使用说明')",
]
SETTERS = ("setWindowTitle", "setTitle", "setText", "setPlaceholderText", "setHtml", "setPlainText", "setTabText")


def test_retranslate_sets_94_texts_in_order(recorded):
    retranslate_lines = recorded[1]
    texts = [line for line in retranslate_lines if line.split("(")[0].split(".")[-1] in SETTERS]
    assert len(texts) == 94
    assert texts == EXPECTED_TEXTS


def test_retranslate_fetches_header_items_and_page_indexes(recorded):
    retranslate_lines = recorded[1]
    assert retranslate_lines[1:4] == ["groupBox.setTitle('信息筛选')", "checkBox_7.setText('美妆护肤')",
                                      "checkBox_5.setText('电脑办公')"]
    assert contains_run(retranslate_lines, [
        "tableWidget_3.horizontalHeaderItem(2)", "tableWidget_3[2].setText('id')",
        "pushButton.setText('查询')", "pushButton_3.setText('全部查新')",
        "tabWidget.indexOf(tab_3)", "tabWidget.setTabText(2, '已中选')",
    ])
    assert retranslate_lines[-2:] == ["tabWidget.indexOf(tab_7)", "tabWidget.setTabText(6, '使用说明')"]


# --- long texts -----------------------------------------------------------------

def test_instructions_text_exact(ui):
    text = ui.plainTextEdit_3.toPlainText()
    assert text == INSTRUCTIONS
    assert len(text) == 279
    assert text.split("\n")[1::2][:3] == ["", "", ""] and not text.endswith("\n")


def test_credit_document(ui):
    document = ui.textBrowser_2.document()
    assert document.toPlainText() == "感谢kelvaro大佬提供的接口！"
    assert document.blockCount() == 1
    block = document.firstBlock()
    fmt = block.blockFormat()
    assert (fmt.topMargin(), fmt.bottomMargin(), fmt.leftMargin(), fmt.rightMargin(), fmt.indent(),
            fmt.textIndent()) == (0, 0, 0, 0, 0, 0)
    char = block.begin().fragment().charFormat()
    assert (char.fontFamily(), char.fontPointSize(), char.fontWeight(), char.fontItalic()) == ("SimSun", 9, 50, False)


def test_tool_address_is_the_build_setting(ui):
    assert ui.lineEdit_3.text() == ADDRESS
    assert ui.label.text() == "安卓京东cookie获取工具"


# --- retranslateUi again, and its failures ---------------------------------------------

def visible_texts(ui, form):
    texts = [form.windowTitle(), ui.tabWidget.tabText(ui.tabWidget.indexOf(ui.tab_4))]
    for name, obj in vars(ui).items():
        if isinstance(obj, QtWidgets.QGroupBox):
            texts.append(obj.title())
        elif isinstance(obj, (QtWidgets.QAbstractButton, QtWidgets.QLabel)):
            texts.append(obj.text())
        elif isinstance(obj, QtWidgets.QTableWidget):
            texts += [obj.horizontalHeaderItem(i).text() for i in range(obj.columnCount())]
    texts += [ui.plainTextEdit.placeholderText(), ui.lineEdit.placeholderText(), ui.lineEdit_3.text(),
              ui.plainTextEdit_3.toPlainText()]
    return texts


def test_second_retranslate_restores_texts_and_keeps_state(build):
    ui, form = build()
    before = visible_texts(ui, form)
    ui.checkBox_7.setText("x")
    ui.tableWidget.horizontalHeaderItem(5).setText("x")
    ui.checkBox_7.setChecked(False)
    ui.radioButton_5.setChecked(True)
    ui.tableWidget.setRowCount(2)
    ui.lineEdit_2.setText("7")
    ui.tabWidget.setCurrentIndex(1)
    ui.retranslateUi(form)
    assert visible_texts(ui, form) == before
    assert not ui.checkBox_7.isChecked() and ui.radioButton_5.isChecked()
    assert ui.tableWidget.rowCount() == 2 and ui.lineEdit_2.text() == "7"
    assert ui.tabWidget.currentIndex() == 1


class Prefixing(QtCore.QTranslator):
    def translate(self, context, source, disambiguation=None, n=-1):
        return "译:" + source if context == "Form" else ""


def test_retranslate_uses_the_installed_translator(build, qapp):
    ui, form = build()
    translator = Prefixing()
    qapp.installTranslator(translator)
    try:
        ui.retranslateUi(form)
    finally:
        qapp.removeTranslator(translator)
    assert form.windowTitle() == "译:Form"
    assert ui.tableWidget_5.horizontalHeaderItem(1).text() == "译:wapCookie"
    assert ui.tabWidget.tabText(6) == "译:使用说明"
    assert ui.plainTextEdit_3.toPlainText() == "译:" + INSTRUCTIONS
    assert ui.textBrowser_2.toPlainText() == "译:\n感谢kelvaro大佬提供的接口！"


def test_moved_page_keeps_its_title(build):
    ui, form = build()
    ui.tabWidget.tabBar().moveTab(6, 0)
    ui.tabWidget.removeTab(ui.tabWidget.indexOf(ui.tab_3))
    for i in range(ui.tabWidget.count()):
        ui.tabWidget.setTabText(i, "")
    ui.retranslateUi(form)
    titles = dict(PAGES)
    assert [ui.tabWidget.tabText(i) for i in range(ui.tabWidget.count())] == [
        titles[ui.tabWidget.widget(i).objectName()] for i in range(ui.tabWidget.count())]
    assert ui.tabWidget.tabText(0) == "使用说明"


def test_cleared_table_header_fails_retranslate_there(build):
    ui, form = build()
    ui.tableWidget_2.clear()
    ui.tabWidget.setTabText(0, "x")
    ui.pushButton.setText("x")
    with pytest.raises(AttributeError) as failure:
        ui.retranslateUi(form)
    assert "NoneType" in str(failure.value)
    assert "retranslateUi" in [frame.name for frame in traceback.extract_tb(failure.tb)]
    assert ui.tabWidget.tabText(0) == "待申请"  # set before the failing step
    assert ui.pushButton.text() == "x"  # after it: left as it was


# --- the host's classes -------------------------------------------------------------

def test_page_shown_first_is_chosen_after_an_overridden_retranslate(build):
    class Host(deskform.Ui_Form):
        def retranslateUi(self, form):
            pass

    ui, form = build(ui_class=Host)
    assert ui.checkBox_7.text() == "" and ui.tabWidget.tabText(6) == ""
    assert ui.tabWidget.currentIndex() == 6


