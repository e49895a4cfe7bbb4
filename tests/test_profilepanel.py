"""The account settings window User: construction, restore, select-all, checks, saving."""
import ast
import gc
import types
import uuid
import weakref

import pytest
import PyQt5.Qt
from PyQt5.QtCore import Qt
from PyQt5.QtGui import QValidator
from PyQt5.QtWidgets import (
    QAction,
    QCheckBox,
    QComboBox,
    QLineEdit,
    QPlainTextEdit,
    QRadioButton,
    QSpinBox,
    QWidget,
)

import app.engine
import app.profileform
import app.profilepanel as panel
import app.resource
import app.until
import app.webjd

PATTERN = r"^[A-Za-z0-9`~!@#$%^&*()_-+=<>,.\\/]+$"
CATEGORIES = [
    "精选试用", "闪电试用", "家用电器", "手机数码", "电脑办公", "家居家装", "美妆护肤", "服饰鞋包",
    "母婴玩具", "生鲜美食", "图书音像", "钟表奢品", "个人护理", "家庭清洁", "食品饮料", "更多惊喜",
]
DEFAULT_SNAPSHOT = [
    [2] * 17 + [0, 0, 2, 0, 2, 0, 0, 0],
    [0, 99999, 0, 99999, 5],
    ["", "", "0", "99999", "0", "99999", "", "1988-12-08", "13812345678", "", "2021-12-08", "5", ""],
    False,
    [0, 0],
    ["", ""],
    [True, False, False, True, False, False, True],
]
DEFAULT_CONFIG = {
    "cookie": "",
    "wskey": "",
    "选择分类": CATEGORIES,
    "自动入会": False,
    "价格筛选": False,
    "付费筛选": False,
    "价格范围": [0, 99999],
    "付费范围": [0, 99999],
    "过滤设置": {"过滤付费试": True, "过滤闪电试": False, "过滤种草试": True, "过滤Plus": False},
    "排序设置": "商品价格↓",
    "入会信息": {
        "v_sex": "男",
        "v_birthday": "1988-12-08",
        "v_name": "",
        "v_phone": "13812345678",
        "v_child_nickname": "",
        "v_child_sex": "男",
        "v_child_birthday": "2021-12-08",
    },
    "启用白名单": False,
    "白名单": "",
    "启用黑名单": False,
    "黑名单": "",
    "申请间隔": 5,
    "数量控制": "只申请符合项",
}
CLEARABLE = ["lineEdit", "lineEdit_2", "lineEdit_3", "lineEdit_4", "lineEdit_5", "lineEdit_6", "lineEdit_7", "lineEdit_8"]


def snapshot_with(**changes):
    """DEFAULT_SNAPSHOT with items replaced: changes like line_12="x" (element 2, position 12)."""
    elements = {"cbx": 0, "sbx": 1, "line": 2, "combox": 4, "fitter": 5, "rbx": 6}
    snap = ast.literal_eval(str(DEFAULT_SNAPSHOT))
    for key, value in changes.items():
        if key == "gbx":
            snap[3] = value
        else:
            element, position = key.rsplit("_", 1)
            snap[elements[element]][int(position)] = value
    return snap


def read_form(w):
    """The form as the user sees it, by class in child order."""
    kids = w.findChildren
    return [
        [int(c.checkState()) for c in kids(QCheckBox)],
        [s.value() for s in kids(QSpinBox)],
        [e.text() for e in kids(QLineEdit)],
        w.groupBox_3.isChecked(),
        [c.currentIndex() for c in kids(QComboBox)],
        [p.toPlainText() for p in kids(QPlainTextEdit)],
        [r.isChecked() for r in kids(QRadioButton)],
    ]


# --- fakes of the outside modules ---------------------------------------------


class FakeDB:
    def __init__(self, events):
        self.events = events
        self.names = []
        self.entries = {}  # name -> stored interface text
        self.users = None  # replaces what load_users returns
        self.fail = None  # raised by the writes

    def load_user_data(self, name):
        self.events.append(("load_user_data", name))
        return (name, self.entries[name], "{}")

    def load_users(self):
        self.events.append(("load_users",))
        return self.users if self.users is not None else (list(self.names), [], [])

    def save_user_data(self, mapping):
        self.events.append(("save_user_data", mapping))
        if self.fail:
            raise self.fail

    def update_user_data(self, record):
        self.events.append(("update_user_data", record))
        if self.fail:
            raise self.fail


@pytest.fixture
def fakes(monkeypatch):
    ns = types.SimpleNamespace(events=[], made=[])
    ns.db = FakeDB(ns.events)

    class Box:
        @staticmethod
        def information(parent, title, text):
            ns.events.append(("box", title, text))

    class CheckCookie:
        def __init__(self, cookie, *, result):
            self.cookie, self.result = cookie, result
            ns.made.append(self)
            ns.events.append(("CheckCookie", cookie))

        def start(self):
            ns.events.append(("start", self))

    class CheckWskey:
        def __init__(self, wskey, *, info, err, success):
            self.wskey, self.info, self.err, self.success = wskey, info, err, success
            ns.made.append(self)
            ns.events.append(("CheckWskey", wskey))

        def start(self):
            ns.events.append(("start", self))

    class WebJD:
        def __init__(self, *, cookie):
            self.cookie = cookie
            self.shown = False
            ns.made.append(self)

        def show(self):
            self.shown = True

    for name, value in [("DB", ns.db), ("QMessageBox", Box), ("CheckCookie", CheckCookie),
                        ("CheckWskey", CheckWskey), ("WebJD", WebJD)]:
        monkeypatch.setattr(panel, name, value)
    ns.CheckCookie, ns.CheckWskey, ns.WebJD = CheckCookie, CheckWskey, WebJD

    def of(kind):
        return [e for e in ns.events if e[0] == kind]

    ns.of = of
    ns.writes = lambda: [e for e in ns.events if e[0] in ("save_user_data", "update_user_data")]
    return ns


@pytest.fixture
def make(qtbot, fakes):
    """Makes a shown window whose signals are logged to fakes.events. Shown, as the host shows
    it: Qt fills a spin box's inner editor only when it is first shown."""

    def make(*args, **kwargs):
        w = panel.User(*args, **kwargs)
        qtbot.addWidget(w)
        w.data.connect(lambda *values: fakes.events.append(("data",) + values))
        w.show()
        return w

    return make


def stored(fakes, name, snap):
    fakes.db.names.append(name)
    fakes.db.entries[name] = str(snap)


def fill(w, name="账号", cookie="", wskey="", available=False):
    w.lineEdit_8.setText(name)
    w.lineEdit_2.setText(cookie)
    w.lineEdit.setText(wskey)
    w.cookieAvailable = available


def written(fakes):
    """The one record written, parsed back."""
    (write,) = fakes.writes()
    kind, record = write
    if kind == "save_user_data":
        return kind, record["用户名"], record["界面数据"], record["配置数据"]
    ui, config, new, old = record
    return kind, new, ui, config


# --- the module -------------------------------------------------------------------


def test_module_namespace():
    qt_names = {n for n in vars(PyQt5.Qt) if not n.startswith("_")}
    assert qt_names <= set(vars(panel))
    assert panel.__doc__ is None
    assert panel.Icons is app.resource.Icons
    assert panel.BytesIcon is app.until.BytesIcon and panel.DB is app.until.DB
    assert panel.Ui_Form is app.profileform.Ui_Form
    assert panel.WebJD is app.webjd.WebJD
    assert panel.CheckCookie is app.engine.CheckCookie and panel.CheckWskey is app.engine.CheckWskey
    assert "ast" not in vars(panel)


def test_class_shape():
    User = panel.User
    assert User.__bases__ == (QWidget, app.profileform.Ui_Form)
    assert type(User) is type(QWidget)
    assert User.__doc__ is None and User.__module__ == "app.profilepanel"
    own = [n for n in vars(User) if not n.startswith("__") or n == "__init__"]
    assert own == ["data", "__init__", "load_user_data", "check_cookie", "check_wskey", "save_user_data",
                   "add_user_cookie", "init_kind_signal"]
    docs = {n: getattr(User, n).__doc__ for n in own[1:]}
    assert docs.pop("save_user_data") == "\n        保存账号信息\n        :return:\n        "
    assert docs.pop("init_kind_signal") == "\n        初始化种类筛选信号\n        :return:\n        "
    assert set(docs.values()) == {None}
    signals = [User.staticMetaObject.method(i) for i in range(User.staticMetaObject.methodCount())]
    ours = [bytes(m.methodSignature()).decode() for m in signals if bytes(m.name()) == b"data"]
    assert ours == ["data(QVariantList,QString,bool,QString)"]


# --- construction -------------------------------------------------------------------


@pytest.mark.parametrize("args, kwargs, user", [((), {}, None), ((None,), {}, None), (("",), {}, ""),
                                                 ((), {"user": ""}, "")])
def test_new_account_window_never_touches_the_store(make, fakes, args, kwargs, user):
    w = make(*args, **kwargs)
    assert w.user == user and (w.user is None) == (user is None)
    assert fakes.events == []
    assert read_form(w) == DEFAULT_SNAPSHOT


def test_construction(make, fakes, monkeypatch):
    icons = []
    real = panel.BytesIcon
    monkeypatch.setattr(panel, "BytesIcon", lambda data: icons.append(data) or real(data))
    w = make()
    assert icons == [app.resource.Icons.user, app.resource.Icons.cookie]
    assert w.objectName() == "Form" and w.windowTitle() == "账号配置"
    assert w.windowFlags() & Qt.WindowStaysOnTopHint
    assert not w.windowIcon().isNull()
    assert [b.objectName() for b in w.kindCheckBoxs] == [f"checkBox_{i}" for i in range(1, 18)]
    assert [w.cookieAvailable, w.cookieChecked, w.wskeyAvailable, w.wskeyChecked] == [False] * 4
    layout = w.layout()
    assert layout is w.verticalLayout_5 and layout.count() == 4
    assert layout.itemAt(3).widget() is w.statusbar and w.statusbar.parent() is w

    (action,) = [a for a in w.findChildren(QAction) if a.text() == "从网页获取cookie"]
    assert action.parent() is w and action in w.lineEdit_2.actions() and not action.icon().isNull()
    validators = [w.lineEdit.validator(), w.lineEdit_2.validator()]
    assert validators[0] is not validators[1]
    for v in validators:
        assert v.parent() is w and v.regExp().pattern() == PATTERN and len(PATTERN) == 37
    assert [w.lineEdit_4.inputMask(), w.lineEdit_5.inputMask(), w.lineEdit_7.inputMask()] == \
        ["00000000000", "0000-00-00", "0000-00-00"]
    clearable = sorted(e.objectName() for e in w.findChildren(QLineEdit) if e.isClearButtonEnabled())
    assert clearable == CLEARABLE


@pytest.mark.parametrize("how", ["positional", "keyword"])
def test_further_arguments_go_to_qwidget(fakes, qapp, how):
    parent = QWidget()
    w = panel.User(None, parent) if how == "positional" else panel.User("", parent=parent)
    assert w.parent() is parent and fakes.events == []


def test_user_given_twice_is_refused(fakes):
    with pytest.raises(TypeError, match="multiple values for argument 'user'"):
        panel.User("a", user="b")


def test_stored_account_is_restored_before_any_handler(fakes, qtbot):
    # checkBox_2 comes after the select-all box: had a handler run, it would have set it partial.
    snap = snapshot_with(cbx_15=0, cbx_16=0, cbx_17=2, sbx_0=5, line_2="7", line_0="pt_pin=a;pt_key=b;",
                         line_12="另一个名字", gbx=True, combox_1=1, fitter_0="一\n二",
                         rbx_0=False, rbx_2=True, rbx_5=True, rbx_6=False)
    stored(fakes, "账号", snap)
    w = panel.User("账号")  # not shown: showing would refill the spin boxes' editors
    qtbot.addWidget(w)
    assert fakes.events == [("load_user_data", "账号")]
    assert w.user == "账号"
    # The stored inner-editor text comes after the stored value, and the spin box takes it up.
    snap[1][0] = 7
    assert read_form(w) == snap
    assert w.checkBox_17.checkState() == Qt.Unchecked
    assert w.lineEdit_8.text() == "另一个名字"
    assert w.buttonGroup_3.checkedButton() is w.radioButton_6
    assert w.buttonGroup_2.checkedButton() is w.radioButton_5


def test_constructor_passes_store_errors_on(fakes):
    with pytest.raises(KeyError):
        panel.User("unknown")


# --- credential validator -----------------------------------------------------------


def test_validator_accepts_exactly_89_characters(make):
    w = make()
    accepted = {chr(c) for c in range(0x20, 0x7F)} - set(" \"'{|}")
    assert len(accepted) == 89
    for field in (w.lineEdit, w.lineEdit_2):
        v = field.validator()
        got = {ch for ch in [chr(c) for c in range(0x20, 0x7F)] + ["中"]
               if v.validate(ch, 0)[0] == QValidator.Acceptable}
        assert got == accepted


@pytest.mark.parametrize("field", ["lineEdit", "lineEdit_2"])
def test_typing_and_pasting_into_a_credential_field(make, qtbot, qapp, field):
    w = make()
    edit = getattr(w, field)
    qtbot.keyClicks(edit, "a b\"c'{|};:?[]=%")
    assert edit.text() == "abc;:?[]=%"
    for refused in ["中", "x y", "\t"]:
        qapp.clipboard().setText(refused)
        edit.paste()
    assert edit.text() == "abc;:?[]=%"
    for _ in range(10):
        qtbot.keyClick(edit, Qt.Key_Backspace)
    assert edit.text() == ""
    qapp.clipboard().setText("pin=a;wskey=b;")
    edit.paste()
    assert edit.text() == "pin=a;wskey=b;"


# --- select-all ----------------------------------------------------------------------


@pytest.mark.parametrize("unchecked, state", [
    ([], Qt.Checked),
    (list(range(1, 17)), Qt.Unchecked),
    ([7], Qt.PartiallyChecked),
    (list(range(1, 16)), Qt.PartiallyChecked),
])
def test_select_all_follows_the_categories(make, unchecked, state):
    w = make()
    for i in unchecked:
        getattr(w, f"checkBox_{i}").setChecked(False)
    assert w.checkBox_17.checkState() == state


def test_select_all_back_to_checked(make):
    w = make()
    w.checkBox_5.setChecked(False)
    assert w.checkBox_17.checkState() == Qt.PartiallyChecked
    w.checkBox_5.setChecked(True)
    assert w.checkBox_17.checkState() == Qt.Checked


@pytest.mark.parametrize("unchecked, after", [([], False), (list(range(1, 17)), True), ([3, 9], True)],
                         ids=["from-checked", "from-unchecked", "from-partial"])
def test_click_on_select_all(make, qtbot, unchecked, after):
    w = make()
    for i in unchecked:
        getattr(w, f"checkBox_{i}").setChecked(False)
    w.checkBox_17.click()
    assert [b.isChecked() for b in w.kindCheckBoxs[:-1]] == [after] * 16
    assert w.checkBox_17.checkState() == (Qt.Checked if after else Qt.Unchecked)


def test_click_asking_for_the_present_state_keeps_the_click(make, fakes, qtbot):
    stored(fakes, "a", snapshot_with(cbx_15=0))  # all categories checked, select-all shown unchecked
    w = make("a")
    w.checkBox_17.click()
    assert w.checkBox_17.checkState() == Qt.Checked
    assert all(b.isChecked() for b in w.kindCheckBoxs[:-1])


# --- interface snapshot -----------------------------------------------------------------


def edit_everything(w):
    w.checkBox_7.setChecked(False)
    w.checkBox_20.setChecked(True)
    w.checkBox_17.setCheckState(Qt.PartiallyChecked)
    w.spinBox_1.setValue(9999999)
    w.spinBox_2.setValue(999999)
    w.spinBox_5.setValue(99)
    w.lineEdit_3.setText("周'子\"墨")
    w.lineEdit_6.setText("back\\slash")
    w.lineEdit_5.setText("2000-01-02")
    w.groupBox_3.setChecked(True)
    w.comboBox.setCurrentIndex(1)
    w.plainTextEdit.setPlainText("它's\n\"引号\"\n\\n\t制表")
    w.plainTextEdit_2.setPlainText("黑\r\n名单")
    w.radioButton_4.setChecked(True)
    w.radioButton_2.setChecked(True)
    w.radioButton_5.setChecked(True)


def test_snapshot_round_trip(make, fakes):
    a = make()
    edit_everything(a)
    fill(a, name="名字'\"\\", cookie="pt_pin=甲;pt_key=乙;", available=True)
    before = read_form(a)
    a.save_user_data()
    kind, name, ui, _ = written(fakes)
    assert ast.literal_eval(ui) == before
    assert fakes.of("data")[0][1] == before
    fakes.db.names.append(name)
    fakes.db.entries[name] = ui
    b = make(name)
    assert read_form(b) == before
    assert b.checkBox_17.checkState() == Qt.PartiallyChecked


def test_stored_text_with_blanks_and_tabs_around_it(make, fakes):
    snap = snapshot_with(line_12="x", sbx_4=42, line_11="42")
    fakes.db.names.append("x")
    fakes.db.entries["x"] = " \t " + str(snap) + "\t \t"
    assert read_form(make("x")) == snap


@pytest.mark.parametrize("text", [
    "",
    "[[2, 2]",
    "[1] + [2]",
    "[x for x in 'ab']",
    "[[0] * 25]",
    "[1, 2][0]",
    "__import__('os').system('touch {marker}')",
    "[open(r'{marker}', 'w')]",
    "[DEFAULT]",
    "[True, (lambda: 1)()]",
])
def test_malformed_or_evaluating_text_is_refused(make, fakes, tmp_path, text):
    marker = tmp_path / "evaluated"
    w = make()
    w.user = "x"
    fakes.db.entries["x"] = text.format(marker=marker)
    with pytest.raises((ValueError, SyntaxError)):
        w.load_user_data()
    assert read_form(w) == snapshot_with(line_12="x")
    assert not marker.exists()


@pytest.mark.parametrize("changes", [
    {"line_6": "它's"},
    {"line_6": "both ' and \""},
    {"line_6": "back\\slash\\"},
    {"line_6": "\\名\\😀"},
    {"line_6": "\\x41 \\N{BULLET} \\n"},
    {"line_6": "cr\rlf\r\nline\nbreak\ttab"},
    {"line_6": "\x00\x07\x1b\x7f"},
    {"line_6": "\x85\xa0\u200b\u2028\ufeff"},
    {"line_6": "中文 😀 \U0010fffd"},
    {"fitter_0": "口红\n面膜", "fitter_1": "it's \"x\"\n\\"},
    {"cbx_15": 1, "sbx_0": 9999999, "line_2": "9999999", "combox_0": -1},
    {"gbx": True, "rbx_0": False, "rbx_1": True},
], ids=["single quote", "both quotes", "backslashes", "backslash before non-ASCII", "escapes as text",
        "line breaks and tab", "control characters", "non-printables", "Chinese and astral", "plain texts",
        "integers", "truth values"])
def test_awkward_values_read_back_as_written(make, fakes, changes):
    snap = snapshot_with(**changes)
    stored(fakes, "x", snap)
    assert read_form(make("x")) == snap


@pytest.mark.parametrize("old, new", [
    (", ", ",\n\t "),
    (", ", " ,\r\n"),
    ("]", ",]"),
    ("'中A'", '"\\u4e2d\\x41"'),
    ("'中A'", "'\\N{CJK UNIFIED IDEOGRAPH-4E2D}\\101'"),
    ("'中A'", "'中\\\nA'"),
    ("'中A'", "'中\\\r\nA'"),
    ("[10,", "[+0xa,"),
    ("[10,", "[1_0,"),
    ("[10,", "[0o12,"),
    ("[1, 0]", "[ 1 , - 0 ]"),
    ("False,", "False  # kept\n,"),
    ("[10,", "[10, \\\n"),
    ("[[", "\r\n# 账号 ['x']\r\n[["),
    ("True]]", "True]]  # kept\n\n"),
])
def test_stored_text_in_another_layout_of_the_same_literals(make, fakes, old, new):
    snap = snapshot_with(line_6="中A", sbx_0=10, line_2="10", combox_0=1)
    text = str(snap)
    assert old in text
    fakes.db.entries["x"] = text.replace(old, new)
    assert read_form(make("x")) == snap


# Replacements in the text of a snapshot that differs from the defaults early on, so that a
# restore started before the refusal would show.
@pytest.mark.parametrize("old, new, error, match", [
    ("[7, 99999, 0, 99999, 5]", "(7, 99999, 0, 99999, 5)", ValueError, r"unexpected '\('"),
    ("False,", "(False),", ValueError, r"unexpected '\('"),
    ("False,", "None,", ValueError, "unexpected name 'None'"),
    ("False,", "\n None,", ValueError, "name 'None' at line 2, column 2"),
    ("False,", "False, # None\r\n None,", ValueError, "name 'None' at line 2, column 2"),
    ("[7,", "[7.0,", ValueError, "unexpected number '7.0'"),
    ("[7,", "[0+7j,", ValueError, r"unexpected '\+'"),
    ("[7,", "[-(7),", ValueError, r"unexpected '\('"),
    ("[7,", "[0x7.real,", ValueError, "unexpected number '0x7.real'"),
    ("[7,", "[x,", ValueError, "unexpected name 'x'"),
    ("[0, 0]", "[-True, 0]", ValueError, "unexpected name 'True'"),
    ("['', '']", "['', set()]", ValueError, "unexpected name 'set'"),
    ("'名'", "{'名': 1}", ValueError, r"unexpected '\{'"),
    ("'名'", "u'名'", ValueError, "unexpected string prefix 'u'"),
    ("'名'", "b'\\xe5'", ValueError, "unexpected string prefix 'b'"),
    ("'名'", "'''名'''", ValueError, "unexpected string literal"),
    ("'名'", "'名' '字'", ValueError, "unexpected string literal"),
    ("True]]", "True]] '名", SyntaxError, "unterminated string literal"),
    ("'名'", "'名\n'", SyntaxError, "unterminated string literal"),
    ("'名'", "'\\x4'", SyntaxError, "truncated"),
    ("'名'", "'\\N{NO SUCH NAME}'", SyntaxError, "unknown Unicode character name"),
    ("[7,", "[07,", SyntaxError, "leading zeros"),
    ("[7,", "[7__0,", SyntaxError, "invalid decimal literal"),
    ("[7,", "[7,,", SyntaxError, "invalid syntax"),
    ("[[", "\n [[", IndentationError, "unexpected indent"),
    ("True]]", "True]] \\\n", SyntaxError, "unexpected EOF"),
])
def test_text_outside_the_grammar_is_refused_before_the_restore(make, fakes, old, new, error, match):
    text = str(snapshot_with(cbx_0=0, sbx_0=7, line_6="名"))
    assert old in text
    fakes.db.entries["x"] = text.replace(old, new, 1)
    w = make()
    w.user = "x"
    with pytest.raises(error, match=match) as raised:
        w.load_user_data()
    assert type(raised.value) is error
    assert read_form(w) == snapshot_with(line_12="x")
    with pytest.raises(error):
        panel.User("x")


@pytest.mark.parametrize("depth, error", [(200, TypeError), (201, SyntaxError), (1_000_000, SyntaxError)])
def test_deep_nesting_is_refused_cleanly(make, fakes, depth, error):
    # 200 deep is read; the restore then fails at the first check box.
    w = make()
    w.user = "x"
    fakes.db.entries["x"] = "[" * depth + "]" * depth
    with pytest.raises(error):
        w.load_user_data()
    assert read_form(w) == snapshot_with(line_12="x")


def test_short_snapshot_stops_where_it_runs_out(make, fakes):
    snap = snapshot_with(cbx_0=0, sbx_0=7, sbx_1=8)
    snap[1] = snap[1][:4]
    snap[0].append(2)  # extra items are not used
    w = make()
    w.user = "x"
    fakes.db.entries["x"] = str(snap)
    with pytest.raises(IndexError):
        w.load_user_data()
    assert w.checkBox_7.checkState() == Qt.Unchecked
    assert [w.spinBox_1.value(), w.spinBox_2.value(), w.spinBox_5.value()] == [7, 8, 5]
    assert w.lineEdit_8.text() == "x" and w.spinBox_1.lineEdit().text() == "7"


def test_value_of_the_wrong_type_stops_the_restore(make, fakes):
    w = make()
    w.user = "x"
    fakes.db.entries["x"] = str(snapshot_with(sbx_0="seven"))
    with pytest.raises(TypeError):
        w.load_user_data()


# --- account configuration --------------------------------------------------------------


def test_default_configuration_and_snapshot_texts(make, fakes):
    w = make()
    fill(w, name="账号", wskey="pin=p;wskey=k;", available=True)
    w.save_user_data()
    kind, name, ui, config = written(fakes)
    expected_config = dict(DEFAULT_CONFIG, wskey="pin=p;wskey=k;")
    assert config == str(expected_config)
    assert list(ast.literal_eval(config)) == list(DEFAULT_CONFIG)
    assert ui == str(snapshot_with(line_1="pin=p;wskey=k;", line_12="账号"))
    assert config.startswith("{'cookie': ''") and config.endswith("'数量控制': '只申请符合项'}")


def check(*names):
    def setup(w):
        for i in range(1, 17):
            getattr(w, f"checkBox_{i}").setChecked(f"checkBox_{i}" in names)
    return setup


@pytest.mark.parametrize("setup, key, value", [
    (check(), "选择分类", []),
    (check("checkBox_16", "checkBox_2"), "选择分类", ["闪电试用", "更多惊喜"]),
    (lambda w: w.checkBox_17.setCheckState(Qt.PartiallyChecked), "选择分类", CATEGORIES),
    (lambda w: (w.spinBox_5.setValue(30), w.radioButton_2.setChecked(True)), "申请间隔", 0),
    (lambda w: w.spinBox_5.setValue(30), "申请间隔", 30),
    (lambda w: w.radioButton_6.setChecked(True), "排序设置", "商品数量↓"),
    (lambda w: w.radioButton_5.setChecked(True), "数量控制", "自动扩充至300"),
    (lambda w: w.plainTextEdit_2.setPlainText("一\n二"), "黑名单", "一\n二"),
    (lambda w: (w.checkBox.setChecked(False), w.checkBox_22.setChecked(True)), "过滤设置",
     {"过滤付费试": False, "过滤闪电试": False, "过滤种草试": True, "过滤Plus": True}),
    (lambda w: (w.spinBox_3.setValue(7), w.spinBox_4.setValue(8)), "付费范围", [7, 8]),
    (lambda w: (w.comboBox_2.setCurrentIndex(1), w.lineEdit_4.setText("139")), "入会信息",
     dict(DEFAULT_CONFIG["入会信息"], v_child_sex="女", v_phone="139")),
])
def test_configuration_entries(make, fakes, setup, key, value):
    w = make()
    setup(w)
    fill(w, cookie="c", available=True)
    w.save_user_data()
    config = ast.literal_eval(written(fakes)[3])
    assert config[key] == value
    assert list(config) == list(DEFAULT_CONFIG)


def test_keyword_list_text_shows_line_breaks_escaped(make, fakes):
    w = make()
    w.plainTextEdit.setPlainText("甲\n乙")
    fill(w, cookie="c", available=True)
    w.save_user_data()
    assert "'白名单': '甲\\n乙'" in written(fakes)[3]


# --- credential checks and web login cookie ----------------------------------------------


@pytest.mark.parametrize("button, box", [
    ("pushButton_3", ("box", "错误", "请先填写cookie")),
    ("pushButton_2", ("box", "错误", "请先填写wskey")),
])
def test_check_with_empty_field(make, fakes, qtbot, button, box):
    w = make()
    w.cookieAvailable = "kept"
    getattr(w, button).click()
    assert fakes.events == [box] and fakes.made == []
    assert w.cookieAvailable == "kept"
    assert not hasattr(w, "verifyCookie") and not hasattr(w, "checkWskey")


@pytest.mark.parametrize("reported, box", [
    (True, ("box", "有效", "cookie有效")),
    (1, ("box", "有效", "cookie有效")),
    (False, ("box", "无效", "cookie无效或格式不正确")),
    ("", ("box", "无效", "cookie无效或格式不正确")),
])
def test_check_cookie_reports(make, fakes, qtbot, reported, box):
    w = make()
    w.lineEdit_2.setText("pt_pin=a;pt_key=b;")
    w.pushButton_3.click()
    (check,) = fakes.made
    assert isinstance(check, fakes.CheckCookie) and check.cookie == "pt_pin=a;pt_key=b;"
    assert w.verifyCookie is check and fakes.events[-1] == ("start", check)
    seen = []
    panel.QMessageBox.information = lambda *a: seen.append((w.cookieAvailable, a[1:]))
    check.result(reported)
    assert w.cookieAvailable is reported
    assert seen == [(reported, box[1:])]
    assert fakes.writes() == []


def test_last_cookie_report_decides(make, fakes, qtbot):
    w = make()
    w.lineEdit_2.setText("c")
    w.pushButton_3.click()
    w.pushButton_3.click()
    first, second = fakes.made
    assert w.verifyCookie is second
    second.result(True)
    first.result(False)
    assert w.cookieAvailable is False
    # Editing the cookie afterwards leaves the report standing.
    second.result(True)
    w.lineEdit_2.setText("other")
    assert w.cookieAvailable is True


def test_check_wskey(make, fakes, qtbot):
    w = make()
    w.lineEdit.setText("pin=p;wskey=k;")
    w.lineEdit_2.setText("old")
    w.pushButton_2.click()
    (check,) = fakes.made
    assert isinstance(check, fakes.CheckWskey) and check.wskey == "pin=p;wskey=k;"
    assert w.checkWskey is check and fakes.events[-1] == ("start", check)
    check.info("进度")
    assert w.statusbar.currentMessage() == "进度"
    check.err()
    assert fakes.events[-1] == ("box", "错误", "wskey无效或出现其他错误")
    assert w.lineEdit_2.text() == "old" and w.cookieAvailable is False
    check.success("fresh")
    assert fakes.events[-1] == ("box", "成功", "wskey有效，并已更新cookie")
    assert w.lineEdit_2.text() == "fresh" and w.cookieAvailable is True
    assert w.statusbar.currentMessage() == "进度"
    assert fakes.writes() == []


@pytest.mark.parametrize("name_before, name_after", [("", "网页账号"), ("我的", "我的")])
def test_cookie_from_the_web_login_window(make, fakes, name_before, name_after):
    w = make()
    w.lineEdit_8.setText(name_before)
    w.lineEdit_2.setText("old")
    (action,) = [a for a in w.findChildren(QAction) if a.text() == "从网页获取cookie"]
    action.trigger()
    (web,) = fakes.made
    assert w.web is web and web.shown
    web.cookie("网页账号", "pt_pin=w;pt_key=v;")
    assert w.verified is True
    assert w.lineEdit_8.text() == name_after and w.lineEdit_2.text() == "pt_pin=w;pt_key=v;"
    assert w.cookieAvailable is False
    action.trigger()
    assert w.web is fakes.made[1]


# --- saving -------------------------------------------------------------------------------


@pytest.mark.parametrize("stored_names, opened, name, cookie, wskey, box", [
    (["a"], None, "a", "c", "", ("错误", "已存在同名配置，请重新命名！")),
    (["a", "b"], "a", "b", "c", "", ("错误", "已存在同名配置，请重新命名！")),
    ([""], None, "", "", "", ("错误", "已存在同名配置，请重新命名！")),
    ([], None, "", "", "", ("账户为空", "请输入自定义的账户名称")),
    (["a"], "a", "", "c", "k", ("账户为空", "请输入自定义的账户名称")),
    ([], None, "n", "", "", ("cookie为空", "请输入正确的cookie或wskey")),
], ids=["new-name-taken", "rename-to-taken", "taken-before-empty", "empty-name", "existing-emptied",
        "no-credentials"])
@pytest.mark.parametrize("available", [False, True])
def test_save_refused(make, fakes, stored_names, opened, name, cookie, wskey, box, available):
    for stored_name in stored_names:
        stored(fakes, stored_name, DEFAULT_SNAPSHOT)
    w = make(opened)
    fakes.events.clear()
    fill(w, name, cookie, wskey, available)
    w.save_user_data()
    assert fakes.events == [("load_users",), ("box",) + box]
    assert fakes.made == [] and w.isVisible()


def test_name_of_blanks_is_a_name(make, fakes):
    w = make()
    fill(w, name="  ", cookie="c", available=True)
    w.save_user_data()
    assert written(fakes)[1] == "  "


@pytest.mark.parametrize("opened, stored_names, name, kind, flag", [
    (None, [], "新", "save_user_data", False),
    ("", ["other"], "新", "save_user_data", False),
    ("a", ["a", "b"], "a", "update_user_data", False),
    ("a", ["a", "b"], "c", "update_user_data", True),
])
def test_save_at_once_when_the_cookie_is_known_good(make, fakes, opened, stored_names, name, kind, flag):
    for stored_name in stored_names:
        stored(fakes, stored_name, DEFAULT_SNAPSHOT)
    w = make(opened)
    fakes.events.clear()
    fill(w, name, cookie="pt_pin=a;pt_key=b;", available=True)
    snap = read_form(w)
    w.save_user_data()
    assert fakes.made == []
    assert [e[0] for e in fakes.events] == ["load_users", kind, "data"]
    record = fakes.events[1][1]
    config = str(dict(DEFAULT_CONFIG, cookie="pt_pin=a;pt_key=b;"))
    if kind == "save_user_data":
        assert list(record.items()) == [("用户名", name), ("界面数据", str(snap)), ("配置数据", config)]
    else:
        assert record == (str(snap), config, name, opened)
    assert fakes.events[2] == ("data", snap, name, flag, "pt_pin=a;pt_key=b;")
    assert type(fakes.events[2][3]) is bool
    assert not w.isVisible() and w.user == opened


def test_save_through_a_valid_cookie_check(make, fakes, qtbot):
    w = make()
    fill(w, "新", cookie="pt_pin=a;pt_key=b;")
    w.pushButton.click()
    (check,) = fakes.made
    assert w.checkCookie is check and check.cookie == "pt_pin=a;pt_key=b;"
    assert fakes.events[-1] == ("start", check) and fakes.writes() == []
    assert w.isVisible()
    check.result(True)
    assert [e[0] for e in fakes.events[-2:]] == ["save_user_data", "data"]
    assert w.cookieAvailable is False
    assert not w.isVisible()


def test_invalid_cookie_without_wskey(make, fakes):
    w = make()
    fill(w, "新", cookie="bad")
    w.save_user_data()
    fakes.made[0].result(False)
    assert fakes.events[-1] == ("box", "无效", "cookie无效或格式不正确")
    assert fakes.writes() == [] and fakes.of("data") == [] and w.isVisible()


@pytest.mark.parametrize("cookie", ["bad", ""])
def test_invalid_cookie_falls_back_to_the_wskey(make, fakes, cookie):
    w = make()
    fill(w, "新", cookie=cookie, wskey="pin=p;wskey=k;")
    w.save_user_data()
    cookie_check = fakes.made[0]
    assert cookie_check.cookie == cookie
    # What the save read at its start is used, whatever the fields hold later.
    w.lineEdit_8.setText("改名")
    w.lineEdit.setText("pin=other;wskey=x;")
    cookie_check.result(False)
    wskey_check = fakes.made[1]
    assert isinstance(wskey_check, fakes.CheckWskey) and wskey_check.wskey == "pin=p;wskey=k;"
    assert w.checkWskey is wskey_check and fakes.events[-1] == ("start", wskey_check)
    wskey_check.info("进度")
    assert w.statusbar.currentMessage() == "进度"

    at_box = []
    panel.QMessageBox.information = lambda parent, title, text: at_box.append(
        (title, text, w.lineEdit_2.text(), w.cookieAvailable, w.statusbar.currentMessage(), len(fakes.writes())))
    wskey_check.success("fresh")
    assert at_box == [("成功", "自动更新已失效的cookie", "fresh", True, "已从wskey更新cookie", 0)]
    kind, name, ui, config = written(fakes)
    assert name == "新"
    assert ast.literal_eval(ui)[2][0] == "fresh" and ast.literal_eval(ui)[2][12] == "改名"
    config = ast.literal_eval(config)
    assert config["cookie"] == "fresh" and config["wskey"] == "pin=p;wskey=k;"
    assert fakes.of("data")[0][2:] == ("新", False, "fresh")
    assert not w.isVisible()


def test_failed_wskey_check_saves_nothing(make, fakes):
    w = make()
    fill(w, "新", cookie="bad", wskey="k")
    w.save_user_data()
    fakes.made[0].result(False)
    fakes.made[1].err()
    assert fakes.events[-1] == ("box", "错误", "wskey无效或出现其他错误")
    assert fakes.writes() == [] and w.isVisible()


@pytest.mark.parametrize("users, message", [
    (([], []), "not enough values to unpack (expected 3, got 2)"),
    (([], [], [], []), "too many values to unpack (expected 3)"),
    (iter([[], []]), "not enough values to unpack (expected 3, got 2)"),
])
def test_load_users_of_the_wrong_length(make, fakes, users, message):
    w = make()
    fill(w, "新", cookie="c", available=True)
    fakes.db.users = users
    with pytest.raises(ValueError) as failure:
        w.save_user_data()
    assert str(failure.value) == message
    assert fakes.writes() == [] and fakes.made == []


def test_error_of_a_slot_reaches_the_event_loop_as_raised(make, fakes, qtbot):
    # PyQt retries a slot with fewer arguments after a TypeError: the real one must not be lost.
    w = make()
    fill(w, "新", cookie="c", available=True)
    fakes.db.users = 42
    with qtbot.capture_exceptions() as raised:
        w.pushButton.click()
    assert [(e[0], str(e[1])) for e in raised] == [(TypeError, "cannot unpack non-iterable int object")]


def test_failed_write_emits_nothing(make, fakes):
    w = make()
    fill(w, "新", cookie="c", available=True)
    fakes.db.fail = RuntimeError("disk full")
    with pytest.raises(RuntimeError, match="disk full"):
        w.save_user_data()
    assert fakes.of("data") == [] and w.isVisible()


@pytest.mark.parametrize("name", ["旧", "新名"])
def test_edited_account_no_longer_stored_is_saved_as_new(make, fakes, name):
    stored(fakes, "旧", DEFAULT_SNAPSHOT)
    w = make("旧")
    fakes.db.names.remove("旧")
    fakes.db.names.append("别的")
    fill(w, name, cookie="c", available=True)
    w.save_user_data()
    kind, saved_name, _, _ = written(fakes)
    assert (kind, saved_name) == ("save_user_data", name)
    assert fakes.of("data")[0][3] is False
    assert w.user == "旧" and not w.isVisible()


def test_edited_account_no_longer_stored_still_checks_names(make, fakes):
    stored(fakes, "旧", DEFAULT_SNAPSHOT)
    w = make("旧")
    fakes.db.names[:] = ["别的"]
    fill(w, "别的", cookie="c", available=True)
    w.save_user_data()
    assert fakes.events[-1] == ("box", "错误", "已存在同名配置，请重新命名！") and fakes.writes() == []


@pytest.mark.parametrize("wskey, reports, fails, writes", [
    ("k", [("result", True)], False, 1),
    ("", [("result", False)], False, 0),
    ("k", [("result", False), ("err",)], False, 0),
    ("k", [("result", False), ("success", "fresh")], False, 1),
    ("k", [("result", True)], True, 1),
], ids=["valid", "invalid", "wskey-error", "wskey-success", "write-fails"])
def test_clicks_while_a_save_waits_are_ignored(make, fakes, wskey, reports, fails, writes):
    w = make()
    fill(w, "新", cookie="bad", wskey=wskey)
    fakes.db.fail = RuntimeError("disk full") if fails else None
    w.pushButton.click()
    for method, *args in reports:
        w.pushButton.click()
        report = getattr(fakes.made[-1], method)
        if fails:
            with pytest.raises(RuntimeError):
                report(*args)
        else:
            report(*args)
    assert len(fakes.made) == len(reports) and len(fakes.of("load_users")) == 1
    assert len(fakes.writes()) == writes
    # The save has ended: the next click is a new request.
    w.cookieAvailable = False
    w.pushButton.click()
    assert len(fakes.made) == len(reports) + 1 and len(fakes.of("load_users")) == 2


def test_check_that_cannot_be_made_ends_the_save(make, fakes, monkeypatch):
    def refuse(cookie, result):
        raise RuntimeError("no thread")

    w = make()
    fill(w, "新", cookie="c")
    monkeypatch.setattr(panel, "CheckCookie", refuse)
    with pytest.raises(RuntimeError):
        w.save_user_data()
    monkeypatch.setattr(panel, "CheckCookie", fakes.CheckCookie)
    w.save_user_data()
    assert len(fakes.made) == 1


# --- lifetime -------------------------------------------------------------------------------


def touch_categories(w):
    w.checkBox_3.setChecked(False)
    w.checkBox_17.click()


def start_cookie_check(w):
    w.pushButton_3.click()


def start_wskey_check(w):
    w.pushButton_2.click()


def start_save(w):
    w.pushButton.click()


def start_web_login(w):
    [a for a in w.findChildren(QAction) if a.text() == "从网页获取cookie"][0].trigger()


def assert_collected(qapp, held):
    """Drops the one window in `held`, the last reference; both the wrapper and the Qt window must go."""
    marker = uuid.uuid4().hex
    held[0].setObjectName(marker)
    gone = weakref.ref(held.pop())
    for _ in range(2):
        qapp.processEvents()
        gc.collect()
    assert gone() is None
    assert [x for x in qapp.topLevelWidgets() if x.objectName() == marker] == []


@pytest.mark.parametrize("start", [touch_categories, start_cookie_check, start_wskey_check, start_save,
                                   start_web_login])
def test_window_dropped_by_the_host_is_collected(qapp, fakes, start):
    w = panel.User()
    fill(w, "新", cookie="c", wskey="k")
    start(w)
    kept = list(fakes.made)
    assert all(any(callable(v) for v in vars(k).values()) for k in kept)
    fakes.made.clear()
    fakes.events.clear()
    del kept
    held = [w]
    del w
    assert_collected(qapp, held)


def test_window_with_a_finished_real_check_is_collected(qapp, qtbot, monkeypatch):
    boxes = []
    monkeypatch.setattr(panel, "QMessageBox", types.SimpleNamespace(information=lambda *a: boxes.append(a[1:])))
    w = panel.User()
    w.lineEdit_2.setText("pt_pin=a;pt_key=b;")
    w.pushButton_3.click()
    qtbot.waitUntil(lambda: boxes == [("有效", "cookie有效")], timeout=5000)
    held = [w]
    del w
    assert_collected(qapp, held)


# --- with the real outside modules ----------------------------------------------------------


@pytest.mark.parametrize("cookie, wskey, saved_cookie", [
    ("pt_pin=p1;pt_key=k1;", "", "pt_pin=p1;pt_key=k1;"),
    ("expired", "pin=p2;wskey=w2;", None),
])
def test_save_with_the_real_checks_and_store(qtbot, monkeypatch, cookie, wskey, saved_cookie):
    boxes = []
    monkeypatch.setattr(panel, "QMessageBox", types.SimpleNamespace(information=lambda *a: boxes.append(a[1:])))
    name = f"集成-{uuid.uuid4().hex[:8]}"
    w = panel.User()
    qtbot.addWidget(w)
    fill(w, name, cookie, wskey)
    w.checkBox_9.setChecked(False)
    with qtbot.waitSignal(w.data, timeout=5000) as signal:
        w.pushButton.click()
    snap, signal_name, flag, signal_cookie = signal.args
    assert (signal_name, flag) == (name, False)
    if saved_cookie is None:
        assert boxes == [("成功", "自动更新已失效的cookie")]
        assert w.statusbar.currentMessage() == "已从wskey更新cookie"
        saved_cookie = signal_cookie
        assert saved_cookie.startswith("pt_pin=p2;pt_key=")
    assert signal_cookie == saved_cookie
    assert name in app.until.DB.load_users()[0]
    again = panel.User(name)
    qtbot.addWidget(again)
    assert read_form(again) == snap
    assert again.lineEdit_2.text() == saved_cookie and again.lineEdit_8.text() == name
    assert again.checkBox_17.checkState() == Qt.PartiallyChecked
