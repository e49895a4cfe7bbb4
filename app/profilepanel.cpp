// The account settings window: the account settings form made into a window
// for one account, which restores the account's stored interface snapshot,
// keeps the select-all box of the categories in step, verifies or fetches the
// account's cookie and writes the account record through DB.
//
// Callbacks handed to Qt or to the check objects are closures made anew on
// each use; the values they capture hold the window, so a window and the
// checks that call back into it form ordinary cycles the collector can break.
#include "core/calls.hpp"
#include "core/functions.hpp"
#include "core/imports.hpp"
#include "core/literal.hpp"

#include <string>

namespace {

using namespace app;

// Kept character for character: QRegExp reads the reversed range "_-+" as "+"
// to "_", which is what lets ":", ";", "?", "[" and "]" into the fields.
const char* const kCredentialPattern = R"re(^[A-Za-z0-9`~!@#$%^&*()_-+=<>,.\\/]+$)re";

// kindCheckBoxs: the sixteen categories in numeric order, then the select-all box.
const char* const kKindBoxes[] = {"checkBox_1",  "checkBox_2",  "checkBox_3",  "checkBox_4",  "checkBox_5",
                                  "checkBox_6",  "checkBox_7",  "checkBox_8",  "checkBox_9",  "checkBox_10",
                                  "checkBox_11", "checkBox_12", "checkBox_13", "checkBox_14", "checkBox_15",
                                  "checkBox_16", "checkBox_17"};

// Python's own truth test, so empty strings, None, zero and False all count as false.
// PyObject_IsTrue answers -1 when an object's truth method raises, and that error is passed on
// instead of being taken as true.
bool truthy(py::handle value) {
    int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result != 0;
}

// The window as the methods and closures see it, with the module's names
// looked up at each use.
class Window {
public:
    Window(const Call& fn, py::handle self) : module_(fn.module()), s_(fn.strings()), self_(self) {}

    py::handle self() const { return self_; }
    py::handle s(const char* text) const { return s_(text); }
    py::object global(const char* name) const { return load_global(module_, s_(name)); }

    // self.<name>, and self.<name> = value
    py::object get(const char* name) const { return app::attr(self_, s_(name)); }
    void set(const char* name, py::handle value) const { set_attr(self_, s_(name), value); }
    // <object>.<name>
    py::object attr(py::handle object, const char* name) const { return app::attr(object, s_(name)); }
    // self.<name>.<method> and self.<method>, for a call whose arguments are
    // made after them, as a statement reads them.
    py::object method(const char* name, const char* method) const { return attr(get(name), method); }
    py::object own_method(const char* method) const { return attr(self_, method); }
    // self.<name>.<method>(...) and self.<method>(...) with the arguments in hand
    template <class... Args>
    py::object on(const char* name, const char* method, const Args&... args) const {
        return call_method(get(name), s_(method), args...);
    }
    template <class... Args>
    py::object own(const char* method, const Args&... args) const {
        return call_method(self_, s_(method), args...);
    }
    py::object text_of(const char* name) const { return on(name, "text"); }

    py::object children(const char* cls) const {
        py::object find_children = own_method("findChildren");
        return call(find_children, global(cls));
    }

    // The box is modal and runs its own event loop, so the caller resumes only after the user
    // closes it, while other Qt events can still be handled in the meantime.
    void inform(const char* title, const char* text) const {
        call_method(global("QMessageBox"), s_("information"), self_, s_(title), s_(text));
    }

    // self.kindCheckBoxs[:-1]: the categories, without the select-all box.
    py::object categories() const {
        py::object boxes = get("kindCheckBoxs");
        py::object all_but_last = result_of(PySlice_New(nullptr, py::int_(-1).ptr(), nullptr));
        return result_of(PyObject_GetItem(boxes.ptr(), all_but_last.ptr()));
    }

private:
    py::module_ module_;
    Strings& s_;
    py::handle self_;
};

// --- Category select-all ---------------------------------------------------

struct Select {
    static constexpr const char* def = "select(checked)";
    Captured window;
    py::object run(const Call& fn, py::handle checked) const {
        Window w(fn, window);
        py::int_ state(truthy(checked) ? 1 : 0);
        for (py::handle box : w.categories()) call_method(box, w.s("setChecked"), state);
        return py::none();
    }
};

struct StateChanged {
    static constexpr const char* def = "state_changed()";
    Captured window;
    py::object run(const Call& fn) const {
        Window w(fn, window);
        py::list kn;
        for (py::handle box : w.categories()) kn.append(call_method(box, w.s("checkState")));
        py::object total = py::int_(0);
        for (py::handle state : kn) total = result_of(PyNumber_Add(total.ptr(), state.ptr()));
        auto all_checked = [&] {
            Py_ssize_t boxes = PyObject_Size(w.get("kindCheckBoxs").ptr());
            if (boxes < 0) throw py::error_already_set();
            return total.equal(py::int_(2 * (boxes - 1)));
        };
        int state = total.equal(py::int_(0)) ? 0 : all_checked() ? 2 : 1;
        w.on("checkBox_17", "setCheckState", state);
        return py::none();
    }
};

struct InitKindSignal {
    static constexpr const char* def =
        "init_kind_signal(self)"
        "\n        初始化种类筛选信号\n        :return:\n        ";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        py::object select = closure<Select>(fn, self);
        py::object state_changed = closure<StateChanged>(fn, self);
        call_method(w.attr(w.get("checkBox_17"), "clicked"), w.s("connect"), select);
        for (py::handle box : w.categories()) call_method(w.attr(box, "stateChanged"), w.s("connect"), state_changed);
        return py::none();
    }
};

// --- Interface snapshot ------------------------------------------------------

// [control.<getter>() for control in self.findChildren(<cls>)]
py::list read_each(const Window& w, const char* cls, const char* getter) {
    // Values are stored by position only, with no widget names. Adding, removing or reordering
    // controls of a class in the form therefore shifts what older snapshots mean.
    py::list values;
    for (py::handle control : w.children(cls)) values.append(call_method(control, w.s(getter)));
    return values;
}

struct GetUiData {
    static constexpr const char* def = "get_ui_data()";
    Captured window;
    py::object run(const Call& fn) const {
        Window w(fn, window);
        py::list snapshot;
        snapshot.append(read_each(w, "QCheckBox", "checkState"));
        snapshot.append(read_each(w, "QSpinBox", "value"));
        snapshot.append(read_each(w, "QLineEdit", "text"));
        snapshot.append(w.on("groupBox_3", "isChecked"));
        snapshot.append(read_each(w, "QComboBox", "currentIndex"));
        snapshot.append(read_each(w, "QPlainTextEdit", "toPlainText"));
        snapshot.append(read_each(w, "QRadioButton", "isChecked"));
        return py::object(std::move(snapshot));
    }
};

// for i, control in enumerate(self.findChildren(<cls>)): control.<setter>(ui_data[element][i])
void restore_each(const Window& w, const char* cls, const char* setter, py::handle ui_data, int element) {
    Py_ssize_t i = 0;
    for (py::handle control : w.children(cls)) {
        py::object set = w.attr(control, setter);
        call(set, py::object(py::object(ui_data[py::int_(element)])[py::int_(i++)]));
    }
}

struct LoadUserData {
    static constexpr const char* def = "load_user_data(self)";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        py::object set_name = w.method("lineEdit_8", "setText");
        call(set_name, w.get("user"));
        py::object load = w.attr(w.global("DB"), "load_user_data");
        py::object stored = call(load, w.get("user"))[py::int_(1)];
        py::object text = call_method(stored, w.s("strip"), w.s(" \t"));
        py::object ui_data = read_literal(text);
        restore_each(w, "QCheckBox", "setCheckState", ui_data, 0);
        restore_each(w, "QSpinBox", "setValue", ui_data, 1);
        restore_each(w, "QLineEdit", "setText", ui_data, 2);
        py::object set_checked = w.method("groupBox_3", "setChecked");
        call(set_checked, py::object(ui_data[py::int_(3)]));
        restore_each(w, "QComboBox", "setCurrentIndex", ui_data, 4);
        restore_each(w, "QPlainTextEdit", "setPlainText", ui_data, 5);
        restore_each(w, "QRadioButton", "setChecked", ui_data, 6);
        return py::none();
    }
};

// --- Account configuration ---------------------------------------------------

py::object checked_button_text(const Window& w, const char* group) {
    return call_method(w.on(group, "checkedButton"), w.s("text"));
}

// [self.<lower>.value(), self.<upper>.value()]
py::list pair(const Window& w, const char* lower, const char* upper) {
    py::list range;
    range.append(w.on(lower, "value"));
    range.append(w.on(upper, "value"));
    return range;
}

struct GetUserData {
    static constexpr const char* def = "get_user_data()";
    Captured window, wskey;
    py::object run(const Call& fn) const {
        Window w(fn, window);
        py::dict config;
        config[w.s("cookie")] = w.text_of("lineEdit_2");
        config[w.s("wskey")] = wskey;
        py::list kinds;
        for (py::handle box : w.categories())
            if (truthy(call_method(box, w.s("isChecked")))) kinds.append(call_method(box, w.s("text")));
        config[w.s("选择分类")] = kinds;
        config[w.s("自动入会")] = w.on("groupBox_3", "isChecked");
        config[w.s("价格筛选")] = w.on("checkBox_18", "isChecked");
        config[w.s("付费筛选")] = w.on("checkBox_19", "isChecked");
        config[w.s("价格范围")] = pair(w, "spinBox_1", "spinBox_2");
        config[w.s("付费范围")] = pair(w, "spinBox_3", "spinBox_4");
        py::dict filters;
        py::object boxes[] = {w.get("checkBox"), w.get("checkBox_20"), w.get("checkBox_21"), w.get("checkBox_22")};
        for (const py::object& box : boxes) {
            py::object on = call_method(box, w.s("isChecked"));
            filters[call_method(box, w.s("text"))] = on;
        }
        config[w.s("过滤设置")] = filters;
        config[w.s("排序设置")] = checked_button_text(w, "buttonGroup_3");
        py::dict member;
        member[w.s("v_sex")] = w.on("comboBox", "currentText");
        member[w.s("v_birthday")] = w.text_of("lineEdit_5");
        member[w.s("v_name")] = w.text_of("lineEdit_3");
        member[w.s("v_phone")] = w.text_of("lineEdit_4");
        member[w.s("v_child_nickname")] = w.text_of("lineEdit_6");
        member[w.s("v_child_sex")] = w.on("comboBox_2", "currentText");
        member[w.s("v_child_birthday")] = w.text_of("lineEdit_7");
        config[w.s("入会信息")] = member;
        config[w.s("启用白名单")] = w.on("checkBox_25", "isChecked");
        config[w.s("白名单")] = w.on("plainTextEdit", "toPlainText");
        config[w.s("启用黑名单")] = w.on("checkBox_26", "isChecked");
        config[w.s("黑名单")] = w.on("plainTextEdit_2", "toPlainText");
        config[w.s("申请间隔")] =
            truthy(w.on("radioButton_2", "isChecked")) ? py::object(py::int_(0)) : w.on("spinBox_5", "value");
        config[w.s("数量控制")] = checked_button_text(w, "buttonGroup_2");
        return py::object(std::move(config));
    }
};

// --- Credential checks and web login cookie ----------------------------------

// Makes the check, keeps it in `attribute` (which keeps it alive while it
// works) and starts it; shared by the check buttons and the save.
void start_cookie_check(const Window& w, const char* attribute, py::handle cookie, py::handle result) {
    w.set(attribute, call(w.global("CheckCookie"), cookie, keyword(w.s("result"), result)));
    w.on(attribute, "start");
}

void start_wskey_check(const Window& w, py::handle wskey, py::handle error, py::handle success) {
    py::object check_class = w.global("CheckWskey");
    py::object info = w.attr(w.get("statusbar"), "showMessage");
    w.set("checkWskey", call(check_class, wskey, keyword(w.s("info"), info), keyword(w.s("err"), error),
                             keyword(w.s("success"), success)));
    w.on("checkWskey", "start");
}

struct CookieReport {
    static constexpr const char* def = "result(available)";
    Captured window;
    py::object run(const Call& fn, py::handle available) const {
        Window w(fn, window);
        w.set("cookieAvailable", available);
        if (truthy(available))
            w.inform("有效", "cookie有效");
        else
            w.inform("无效", "cookie无效或格式不正确");
        return py::none();
    }
};

struct CheckCookie {
    static constexpr const char* def = "check_cookie(self)";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        py::object cookie = w.text_of("lineEdit_2");
        if (!truthy(cookie)) {
            w.inform("错误", "请先填写cookie");
            return py::none();
        }
        start_cookie_check(w, "verifyCookie", cookie, closure<CookieReport>(fn, self));
        return py::none();
    }
};

struct WskeyError {
    static constexpr const char* def = "error()";
    Captured window;
    py::object run(const Call& fn) const {
        Window(fn, window).inform("错误", "wskey无效或出现其他错误");
        return py::none();
    }
};

struct WskeySuccess {
    static constexpr const char* def = "success(cookie)";
    Captured window;
    py::object run(const Call& fn, py::handle cookie) const {
        Window w(fn, window);
        w.on("lineEdit_2", "setText", cookie);
        w.set("cookieAvailable", py::bool_(true));
        w.inform("成功", "wskey有效，并已更新cookie");
        return py::none();
    }
};

struct CheckWskey {
    static constexpr const char* def = "check_wskey(self)";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        py::object wskey = w.text_of("lineEdit");
        if (!truthy(wskey)) {
            w.inform("错误", "请先填写wskey");
            return py::none();
        }
        py::object error = closure<WskeyError>(fn, self);
        py::object success = closure<WskeySuccess>(fn, self);
        start_wskey_check(w, wskey, error, success);
        return py::none();
    }
};

struct AddCookie {
    static constexpr const char* def = "add_cookie(user, cookie)";
    Captured window;
    py::object run(const Call& fn, py::handle user, py::handle cookie) const {
        Window w(fn, window);
        w.set("verified", py::bool_(true));
        if (!truthy(w.text_of("lineEdit_8"))) w.on("lineEdit_8", "setText", user);
        w.on("lineEdit_2", "clear");
        w.on("lineEdit_2", "setText", cookie);
        return py::none();
    }
};

struct AddUserCookie {
    static constexpr const char* def = "add_user_cookie(self)";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        py::object add_cookie = closure<AddCookie>(fn, self);
        w.set("web", call(w.global("WebJD"), keyword(w.s("cookie"), add_cookie)));
        w.on("web", "show");
        return py::none();
    }
};

// --- Saving an account ----------------------------------------------------------
//
// `savePending` is true from the moment a save starts a background check until
// that save has ended; save clicks in between are ignored, so one request never
// writes two records.

bool save_pending(const Window& w) {
    PyObject* value = PyObject_GetAttr(w.self().ptr(), w.s("savePending").ptr());
    if (!value) {
        // The constructor does not set savePending, so a missing attribute means no save has
        // started yet. Errors of other kinds are passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return truthy(py::reinterpret_steal<py::object>(value));
}

void set_save_pending(const Window& w, bool pending) { w.set("savePending", py::bool_(pending)); }

// Runs f; a save whose step raises has ended as well.
template <class F>
void ending_save(const Window& w, F&& f) {
    // Without this reset, a failed step would leave savePending true and save_user_data would
    // ignore every later click in this window. The error itself still reaches the caller.
    try {
        f();
    } catch (...) {
        set_save_pending(w, false);
        throw;
    }
}

// Python's `a, b, c = value`, with its errors.
py::object first_of_three(py::handle value) {
    PyObject* iterator = PyObject_GetIter(value.ptr());
    if (!iterator) {
        // The message is replaced only for objects that cannot be iterated at all. A TypeError
        // raised inside an object's own iteration method is left as it is.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(value.ptr())->tp_iter &&
            !PySequence_Check(value.ptr())) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    auto it = py::reinterpret_steal<py::object>(iterator);
    py::object items[3];
    for (int i = 0; i < 3; ++i) {
        PyObject* item = PyIter_Next(it.ptr());
        if (!item) {
            // PyIter_Next returns null both at the end and on an error. Only a plain end gets this
            // message: two items fail at i = 2 with "expected 3, got 2".
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 3, got %d)", i);
            throw py::error_already_set();
        }
        items[i] = py::reinterpret_steal<py::object>(item);
    }
    // A fourth item is requested just to prove that there is none. The check after it covers both
    // the error set here and one raised by the iterator itself.
    PyObject* extra = PyIter_Next(it.ptr());
    if (extra) {
        Py_DECREF(extra);
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 3)");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    // Only the first item, the collection of account names, is needed; the other two are released
    // on return.
    return items[0];
}

// `stored` is false when the account the window opened is no longer stored, and the record
// then goes in as a new account, so nothing typed is lost.
struct SaveData {
    static constexpr const char* def = "save_data()";
    Captured window, user, stored, get_ui_data, get_user_data;
    py::object run(const Call& fn) const {
        Window w(fn, window);
        bool still_stored = truthy(stored);
        py::object config = call(get_user_data);
        py::object snapshot = call(get_ui_data);
        bool renamed = user.not_equal(w.get("user"));
        if (!truthy(w.get("user")) || !still_stored) {
            py::object save = w.attr(w.global("DB"), "save_user_data");
            py::dict record;
            record[w.s("用户名")] = user;
            record[w.s("界面数据")] = py::str(snapshot);
            record[w.s("配置数据")] = py::str(config);
            call(save, record);
            renamed = false;
        } else {
            py::object update = w.attr(w.global("DB"), "update_user_data");
            py::str ui_text(snapshot), config_text(config);
            call(update, py::make_tuple(ui_text, config_text, user, w.get("user")));
        }
        py::object emit = w.method("data", "emit");
        call(emit, snapshot, user, renamed, w.text_of("lineEdit_2"));
        w.own("close");
        return py::none();
    }
};

struct SaveError {
    static constexpr const char* def = "error()";
    Captured window;
    py::object run(const Call& fn) const {
        Window w(fn, window);
        set_save_pending(w, false);
        w.inform("错误", "wskey无效或出现其他错误");
        return py::none();
    }
};

struct SaveSuccess {
    static constexpr const char* def = "success(cookie)";
    Captured window, save_data;
    py::object run(const Call& fn, py::handle cookie) const {
        Window w(fn, window);
        ending_save(w, [&] {
            w.on("lineEdit_2", "setText", cookie);
            w.set("cookieAvailable", py::bool_(true));
            w.on("statusbar", "showMessage", w.s("已从wskey更新cookie"));
            w.inform("成功", "自动更新已失效的cookie");
            call(save_data);
            set_save_pending(w, false);
        });
        return py::none();
    }
};

struct CookieResult {
    static constexpr const char* def = "cookie_result(available)";
    Captured window, wskey, save_data, error, success;
    py::object run(const Call& fn, py::handle available) const {
        Window w(fn, window);
        ending_save(w, [&] {
            if (truthy(available)) {
                call(save_data);
                set_save_pending(w, false);
            } else if (truthy(wskey)) {
                start_wskey_check(w, wskey, error, success);
            } else {
                set_save_pending(w, false);
                w.inform("无效", "cookie无效或格式不正确");
            }
        });
        return py::none();
    }
};

struct SaveUserData {
    static constexpr const char* def =
        "save_user_data(self)"
        "\n        保存账号信息\n        :return:\n        ";
    py::object run(const Call& fn, py::handle self) const {
        Window w(fn, self);
        if (save_pending(w)) return py::none();

        py::object user = w.text_of("lineEdit_8");
        py::object cookie = w.text_of("lineEdit_2");
        py::object wskey = w.text_of("lineEdit");
        py::object all_user = first_of_three(call_method(w.global("DB"), w.s("load_users")));

        bool stored = true;
        if (truthy(w.get("user"))) {
            int found = PySequence_Contains(all_user.ptr(), w.get("user").ptr());
            if (found < 0) throw py::error_already_set();
            stored = found != 0;
            if (stored) {
                py::object remove = w.attr(all_user, "remove");
                call(remove, w.get("user"));
            }
        }
        int taken = PySequence_Contains(all_user.ptr(), user.ptr());
        if (taken < 0) throw py::error_already_set();
        if (taken) {
            w.inform("错误", "已存在同名配置，请重新命名！");
            return py::none();
        }
        if (!truthy(user)) {
            w.inform("账户为空", "请输入自定义的账户名称");
            return py::none();
        }
        if (!truthy(cookie) && !truthy(wskey)) {
            w.inform("cookie为空", "请输入正确的cookie或wskey");
            return py::none();
        }

        py::object get_ui_data = closure<GetUiData>(fn, self);
        py::object get_user_data = closure<GetUserData>(fn, self, wskey);
        py::object save_data = closure<SaveData>(fn, self, user, py::bool_(stored), get_ui_data, get_user_data);
        if (truthy(w.get("cookieAvailable"))) {
            call(save_data);
            return py::none();
        }

        py::object error = closure<SaveError>(fn, self);
        py::object success = closure<SaveSuccess>(fn, self, save_data);
        py::object cookie_result = closure<CookieResult>(fn, self, wskey, save_data, error, success);
        // Pending before the check exists: a check may report from start().
        set_save_pending(w, true);
        ending_save(w, [&] { start_cookie_check(w, "checkCookie", cookie, cookie_result); });
        return py::none();
    }
};

// --- Construction -------------------------------------------------------------------

struct UserInit {
    static constexpr const char* def = "__init__(self, user=None, *args, **kwargs)";
    py::object run(const Call& fn, py::handle self, py::handle given_user, const Rest& rest) const {
        py::object user = given_user ? py::reinterpret_borrow<py::object>(given_user) : py::none();

        Window w(fn, self);
        // <signal>.connect(self.<method>)
        auto connect = [&](py::handle signal, const char* method) {
            py::object connect_to = w.attr(signal, "connect");
            call(connect_to, w.attr(self, method));
        };
        // BytesIcon(Icons.<name>)
        auto icon = [&](const char* name) {
            py::object bytes_icon = w.global("BytesIcon");
            return call(bytes_icon, w.attr(w.global("Icons"), name));
        };

        py::handle super_type(reinterpret_cast<PyObject*>(&PySuper_Type));
        py::object init = w.attr(call(super_type, fn.method_class(), self), "__init__");
        call_unpacked(init, rest.args, rest.kwargs);
        w.own("setupUi", self);
        py::object set_window_flag = w.own_method("setWindowFlag");
        call(set_window_flag, w.attr(w.global("Qt"), "WindowStaysOnTopHint"), true);
        w.set("user", user);
        // Before any handler exists, so restoring runs none of them.
        if (truthy(w.get("user"))) w.own("load_user_data");
        w.set("kindCheckBoxs", py::list());
        for (const char* field : {"lineEdit", "lineEdit_2"}) {
            py::object set_validator = w.method(field, "setValidator");
            py::object validator_class = w.global("QRegExpValidator");
            py::object pattern = call(w.global("QRegExp"), w.s(kCredentialPattern));
            call(set_validator, call(validator_class, pattern, self));
        }
        for (const char* box : kKindBoxes) {
            py::object append = w.method("kindCheckBoxs", "append");
            call(append, w.get(box));
        }
        w.own("init_kind_signal");
        py::object set_window_icon = w.own_method("setWindowIcon");
        call(set_window_icon, icon("user"));
        py::object action_class = w.global("QAction");
        py::object action = call(action_class, icon("cookie"), w.s("从网页获取cookie"), self);
        connect(w.attr(action, "triggered"), "add_user_cookie");
        py::object add_action = w.method("lineEdit_2", "addAction");
        call(add_action, action, w.attr(w.global("QLineEdit"), "TrailingPosition"));
        for (py::handle edit : w.children("QLineEdit"))
            if (call_method(edit, w.s("objectName")).not_equal(w.s("qt_spinbox_lineedit")))
                call_method(edit, w.s("setClearButtonEnabled"), true);
        connect(w.attr(w.get("pushButton"), "clicked"), "save_user_data");
        w.on("lineEdit_4", "setInputMask", w.s("00000000000;"));
        w.on("lineEdit_5", "setInputMask", w.s("0000-00-00;"));
        w.on("lineEdit_7", "setInputMask", w.s("0000-00-00;"));
        for (const char* flag : {"cookieAvailable", "cookieChecked", "wskeyAvailable", "wskeyChecked"})
            w.set(flag, py::bool_(false));
        connect(w.attr(w.get("pushButton_2"), "clicked"), "check_wskey");
        connect(w.attr(w.get("pushButton_3"), "clicked"), "check_cookie");
        w.set("statusbar", call(w.global("QStatusBar")));
        py::object add_widget = w.attr(w.own("layout"), "addWidget");
        call(add_widget, w.get("statusbar"));
        return py::none();
    }
};

std::array<PyMethodDef, 7> user_methods = {
    method<UserInit>(),    method<LoadUserData>(),  method<CheckCookie>(),    method<CheckWskey>(),
    method<SaveUserData>(), method<AddUserCookie>(), method<InitKindSignal>(),
};

void body(py::module_ m) {
    Strings& s = strings_of(m);
    import_star(m, "PyQt5.Qt");
    import_from(m, "app.resource", {"Icons"});
    import_from(m, "app.until", {"BytesIcon", "DB"});
    import_from(m, "app.profileform", {"Ui_Form"});
    import_from(m, "app.webjd", {"WebJD"});
    import_from(m, "app.engine", {"CheckCookie", "CheckWskey"});

    py::object widget = load_global(m, s("QWidget"));
    py::handle metaclass = reinterpret_cast<PyObject*>(Py_TYPE(widget.ptr()));
    py::dict namespace_;
    namespace_[s("data")] = call(load_global(m, s("pyqtSignal")), load_global(m, s("list")), load_global(m, s("str")),
                                 load_global(m, s("bool")), load_global(m, s("str")));
    py::tuple bases = py::make_tuple(widget, load_global(m, s("Ui_Form")));
    set_attr(m, s("User"), make_class(m, metaclass, "User", bases, namespace_, user_methods));
}

}  // namespace

APP_MODULE(profilepanel, nullptr, body)
