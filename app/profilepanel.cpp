// The account settings window: the account settings form made into a window
// for one account, which restores the account's stored interface snapshot,
// keeps the select-all box of the categories in step, verifies or fetches the
// account's cookie and writes the account record through DB.
//
// Callbacks handed to Qt or to the check objects are closures made anew on
// each use; their captured tuples hold the window, so a window and the checks
// that call back into it form ordinary cycles the collector can break.
#include "core/calls.hpp"
#include "core/literal.hpp"
#include "core/functions.hpp"
#include "core/imports.hpp"

#include <string>

namespace {

using namespace app;
using namespace pybind11::literals;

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
    // Keeps self as a borrowed handle and the string table by reference, so a Window is only good
    // for the length of the call it was made in. Closures capture the Python object and build a
    // new Window on each run.
    Window(const Call& call, py::handle self) : module_(call.module()), s_(call.strings()), self_(self) {}

    py::handle self() const { return self_; }
    py::handle s(const char* text) const { return s_(text); }
    py::object global(const char* name) const { return load_global(module_, s_(name)); }

    py::object get(const char* name) const { return result_of(PyObject_GetAttr(self_.ptr(), s_(name).ptr())); }
    void set(const char* name, py::handle value) const {
        if (PyObject_SetAttr(self_.ptr(), s_(name).ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
    // self.<name>.<method> and self.<method>, looked up before the arguments
    // of the call are made, as a statement reads them.
    Method method(const char* name, const char* method) const { return Method(get(name), s_(method)); }
    Method own(const char* method) const { return Method(self_, s_(method)); }
    // self.<name>.<method>(...) and self.<method>(...) with the arguments in hand
    template <class... Args>
    py::object call(const char* name, const char* method, const Args&... args) const {
        return call_method(get(name), s_(method), args...);
    }
    template <class... Args>
    py::object call_own(const char* method, const Args&... args) const {
        return call_method(self_, s_(method), args...);
    }
    py::object text_of(const char* name) const { return call(name, "text"); }
    // <object>.<name>
    py::object attr(py::handle object, const char* name) const {
        return result_of(PyObject_GetAttr(object.ptr(), s_(name).ptr()));
    }

    // Searches the whole widget tree below the window, not just its direct children. The snapshot
    // functions rely on the order of this result.
    py::object children(const char* cls) const { return own("findChildren")(global(cls)); }

    // The box is modal and runs its own event loop, so the caller resumes only after the user
    // closes it, while other Qt events can still be handled in the meantime.
    void inform(const char* title, const char* text) const {
        call_method(global("QMessageBox"), s_("information"), self_, s_(title), s_(text));
    }

    // self.kindCheckBoxs[:-1]: the categories, without the select-all box.
    py::object categories() const {
        // With the 17 entries the constructor appends, the slice holds the first 16. The list
        // attribute must exist already, so this cannot be used before the constructor has set it.
        py::object boxes = get("kindCheckBoxs");
        auto all_but_last = py::reinterpret_steal<py::object>(PySlice_New(nullptr, py::int_(-1).ptr(), nullptr));
        if (!all_but_last) throw py::error_already_set();
        return result_of(PyObject_GetItem(boxes.ptr(), all_but_last.ptr()));
    }

private:
    py::module_ module_;
    Strings& s_;
    py::handle self_;
};

// The window of a closure that captured the window alone.
Window window_of(const Call& call) {
    // Unpacks exactly one captured value. Closures that capture more than the window, such as the
    // save steps, unpack their tuple themselves.
    auto [window] = call.captured<1>();
    return Window(call, window);
}

// --- Category select-all ---------------------------------------------------

py::object select_body(const Call& call) {
    // Runs when the user clicks the select-all box and copies its new state to the categories.
    // Each box that really changes fires stateChanged, so state_changed_body runs in between:
    // going from none to all, the sum climbs 2, 4 and so on to 32, and the select-all box shows
    // partial until the last one.
    auto [checked] = call.bind<1>("select", {"checked"});
    Window w = window_of(call);
    py::int_ state(truthy(checked) ? 1 : 0);
    for (py::handle box : w.categories()) call_method(box, w.s("setChecked"), state);
    return py::object(py::none());
}

// Works out the select-all box from the categories alone, reading every box afresh, so it does not
// matter which of them changed.
py::object state_changed_body(const Call& call) {
    call.bind<0>("state_changed", {});
    Window w = window_of(call);
    py::list kn;
    for (py::handle box : w.categories()) kn.append(call_method(box, w.s("checkState")));
    // Qt counts an unchecked box as 0 and a checked one as 2, so the sum tells none, some and all
    // apart without a separate count.
    py::object total = py::int_(0);
    for (py::handle state : kn) {
        auto sum = py::reinterpret_steal<py::object>(PyNumber_Add(total.ptr(), state.ptr()));
        if (!sum) throw py::error_already_set();
        total = sum;
    }
    // All 16 categories checked add up to 2 * (17 - 1) = 32; the subtraction leaves out the
    // select-all box at the end of the list. This is evaluated only when the sum is not zero.
    auto all_checked = [&] {
        Py_ssize_t boxes = PyObject_Size(w.get("kindCheckBoxs").ptr());
        if (boxes < 0) throw py::error_already_set();
        return total.equal(py::int_(2 * (boxes - 1)));
    };
    // The result is Qt's check state: 0 unchecked, 1 partial, 2 checked. Three checked categories
    // give a sum of 6, which is neither 0 nor 32, so the box becomes partial.
    int state = total.equal(py::int_(0)) ? 0 : all_checked() ? 2 : 1;
    w.call("checkBox_17", "setCheckState", state);
    return py::object(py::none());
}

// Needs kindCheckBoxs to be filled, because the loop below connects the boxes it finds there at
// this moment.
py::object init_kind_signal(const Call& call) {
    auto [self] = call.bind<1>("init_kind_signal", {"self"});
    Window w(call, self);
    py::object select = closure<select_body>(call, "select(checked)", self);
    py::object state_changed = closure<state_changed_body>(call, "state_changed()", self);
    // Uses clicked, which Qt emits for user action but not for setCheckState. With stateChanged
    // here, the update made by state_changed_body would call select_body and overwrite the
    // categories.
    call_method(w.attr(w.get("checkBox_17"), "clicked"), w.s("connect"), select);
    for (py::handle box : w.categories()) call_method(w.attr(box, "stateChanged"), w.s("connect"), state_changed);
    return py::object(py::none());
}

// --- Interface snapshot ------------------------------------------------------

// [control.<getter>() for control in self.findChildren(<cls>)]
py::list read_each(const Window& w, const char* cls, const char* getter) {
    // Values are stored by position only, with no widget names. Adding, removing or reordering
    // controls of a class in the form therefore shifts what older snapshots mean.
    py::list values;
    for (py::handle control : w.children(cls)) values.append(call_method(control, w.s(getter)));
    return values;
}

// The order of these seven entries is the stored format: load_user_data reads them back by index 0
// to 6, so both functions must change together. Entry 3 is a single value, the others are lists
// with one value per control.
py::object get_ui_data_body(const Call& call) {
    call.bind<0>("get_ui_data", {});
    Window w = window_of(call);
    py::list snapshot;
    snapshot.append(read_each(w, "QCheckBox", "checkState"));
    snapshot.append(read_each(w, "QSpinBox", "value"));
    // This search also finds the editors inside the spin boxes, so their text takes up places in
    // the list as well. The restore runs the same search and so meets them in the same positions.
    snapshot.append(read_each(w, "QLineEdit", "text"));
    snapshot.append(w.call("groupBox_3", "isChecked"));
    snapshot.append(read_each(w, "QComboBox", "currentIndex"));
    snapshot.append(read_each(w, "QPlainTextEdit", "toPlainText"));
    snapshot.append(read_each(w, "QRadioButton", "isChecked"));
    return py::object(std::move(snapshot));
}

// for i, control in enumerate(self.findChildren(<cls>)): control.<setter>(ui_data[element][i])
void restore_each(const Window& w, const char* cls, const char* setter, py::handle ui_data, int element) {
    // Pairs the n-th control found with the n-th stored value. If the form has more controls than
    // the snapshot has values, the index error ends the restore; surplus stored values are
    // ignored.
    Py_ssize_t i = 0;
    for (py::handle control : w.children(cls)) {
        Method set(control, w.s(setter));
        set(py::object(py::object(ui_data[py::int_(element)])[py::int_(i++)]));
    }
}

// Fills the form from the record of the account named in self.user, which must be set beforehand.
// An error on the way leaves the controls handled so far changed and goes up to the caller, which
// is the constructor.
py::object load_user_data(const Call& call) {
    auto [self] = call.bind<1>("load_user_data", {"self"});
    Window w(call, self);
    w.method("lineEdit_8", "setText")(w.get("user"));
    Method load(w.global("DB"), w.s("load_user_data"));
    // Item 1 of the loaded record is the snapshot as text, the form in which save_data_body writes
    // it.
    py::object stored = load(w.get("user"))[py::int_(1)];
    py::object text = call_method(stored, w.s("strip"), w.s(" \t"));
    py::object ui_data = read_literal(text);
    restore_each(w, "QCheckBox", "setCheckState", ui_data, 0);
    restore_each(w, "QSpinBox", "setValue", ui_data, 1);
    restore_each(w, "QLineEdit", "setText", ui_data, 2);
    w.method("groupBox_3", "setChecked")(py::object(ui_data[py::int_(3)]));
    restore_each(w, "QComboBox", "setCurrentIndex", ui_data, 4);
    restore_each(w, "QPlainTextEdit", "setPlainText", ui_data, 5);
    restore_each(w, "QRadioButton", "setChecked", ui_data, 6);
    return py::object(py::none());
}

// --- Account configuration ---------------------------------------------------

py::object checked_button_text(const Window& w, const char* group) {
    // checkedButton gives None when no button of the group is on, and looking up text on None then
    // raises, so a save needs a choice in both groups it reads.
    return call_method(w.call(group, "checkedButton"), w.s("text"));
}

// [self.<lower>.value(), self.<upper>.value()]
py::list pair(const Window& w, const char* lower, const char* upper) {
    py::list range;
    range.append(w.call(lower, "value"));
    range.append(w.call(upper, "value"));
    return range;
}

// Builds the configuration from the widgets as they are when the save is carried out, which may be
// well after the click if a check ran first. Only wskey is fixed at the click, through the
// capture.
py::object get_user_data_body(const Call& call) {
    call.bind<0>("get_user_data", {});
    auto [window, wskey] = call.captured<2>();
    Window w(call, window);
    py::dict config;
    // Read from the field at this point on purpose: save_success_body puts a refreshed cookie
    // there just before saving, and that is the one to be recorded.
    config[w.s("cookie")] = w.text_of("lineEdit_2");
    config[w.s("wskey")] = wskey;
    // Categories are recorded by their captions, so changing a caption in the form changes the
    // stored data. With nothing checked the list is empty.
    py::list kinds;
    for (py::handle box : w.categories())
        if (truthy(call_method(box, w.s("isChecked")))) kinds.append(call_method(box, w.s("text")));
    config[w.s("选择分类")] = kinds;
    config[w.s("自动入会")] = w.call("groupBox_3", "isChecked");
    config[w.s("价格筛选")] = w.call("checkBox_18", "isChecked");
    config[w.s("付费筛选")] = w.call("checkBox_19", "isChecked");
    config[w.s("价格范围")] = pair(w, "spinBox_1", "spinBox_2");
    config[w.s("付费范围")] = pair(w, "spinBox_3", "spinBox_4");
    py::dict filters;
    // These four boxes lie outside kindCheckBoxs, so the select-all box does not affect them. Each
    // is recorded under its caption with its state, on or off, whereas the category list names
    // only those that are on.
    py::object boxes[] = {w.get("checkBox"), w.get("checkBox_20"), w.get("checkBox_21"), w.get("checkBox_22")};
    for (const py::object& box : boxes) {
        // The state is read before the caption because a Python assignment evaluates its value
        // before its key.
        py::object on = call_method(box, w.s("isChecked"));
        filters[call_method(box, w.s("text"))] = on;
    }
    config[w.s("过滤设置")] = filters;
    config[w.s("排序设置")] = checked_button_text(w, "buttonGroup_3");
    py::dict member;
    member[w.s("v_sex")] = w.call("comboBox", "currentText");
    member[w.s("v_birthday")] = w.text_of("lineEdit_5");
    member[w.s("v_name")] = w.text_of("lineEdit_3");
    member[w.s("v_phone")] = w.text_of("lineEdit_4");
    member[w.s("v_child_nickname")] = w.text_of("lineEdit_6");
    member[w.s("v_child_sex")] = w.call("comboBox_2", "currentText");
    member[w.s("v_child_birthday")] = w.text_of("lineEdit_7");
    config[w.s("入会信息")] = member;
    config[w.s("启用白名单")] = w.call("checkBox_25", "isChecked");
    config[w.s("白名单")] = w.call("plainTextEdit", "toPlainText");
    config[w.s("启用黑名单")] = w.call("checkBox_26", "isChecked");
    config[w.s("黑名单")] = w.call("plainTextEdit_2", "toPlainText");
    // With radioButton_2 on, the interval is 0 whatever spinBox_5 shows; the spin box is read only
    // in the other case.
    config[w.s("申请间隔")] =
        truthy(w.call("radioButton_2", "isChecked")) ? py::object(py::int_(0)) : w.call("spinBox_5", "value");
    config[w.s("数量控制")] = checked_button_text(w, "buttonGroup_2");
    return py::object(std::move(config));
}

// --- Credential checks and web login cookie ----------------------------------

// Makes the check, keeps it in `attribute` (which keeps it alive while it
// works) and starts it; shared by the check buttons and the save.
void start_cookie_check(const Window& w, const char* attribute, py::handle cookie, py::handle result) {
    // The check button and the save pass different attribute names, so starting one of these
    // checks does not drop the window's reference to the other.
    w.set(attribute, w.global("CheckCookie")(cookie, "result"_a = result));
    w.call(attribute, "start");
}

// Used both by the check button and by a save whose cookie failed; the two differ only in the
// callbacks. Messages the check sends through info go to the status bar, so that must exist by
// now.
void start_wskey_check(const Window& w, py::handle wskey, py::handle error, py::handle success) {
    w.set("checkWskey", w.global("CheckWskey")(wskey, "info"_a = w.attr(w.get("statusbar"), "showMessage"),
                                               "err"_a = error, "success"_a = success));
    w.call("checkWskey", "start");
}

// Stores the outcome as well as showing it: save_user_data reads cookieAvailable and skips its own
// check when it is true.
py::object cookie_report_body(const Call& call) {
    auto [available] = call.bind<1>("result", {"available"});
    Window w = window_of(call);
    w.set("cookieAvailable", available);
    if (truthy(available))
        w.inform("有效", "cookie有效");
    else
        w.inform("无效", "cookie无效或格式不正确");
    return py::object(py::none());
}

py::object check_cookie(const Call& call) {
    auto [self] = call.bind<1>("check_cookie", {"self"});
    Window w(call, self);
    // An empty field is turned away here, before any check object is made. The answer otherwise
    // arrives later through the closure.
    py::object cookie = w.text_of("lineEdit_2");
    if (!truthy(cookie)) {
        w.inform("错误", "请先填写cookie");
        return py::object(py::none());
    }
    py::object result = closure<cookie_report_body>(call, "result(available)", self);
    start_cookie_check(w, "verifyCookie", cookie, result);
    return py::object(py::none());
}

py::object wskey_error_body(const Call& call) {
    call.bind<0>("error", {});
    window_of(call).inform("错误", "wskey无效或出现其他错误");
    return py::object(py::none());
}

// Handles the check button's wskey result. The new cookie goes into the field and is marked
// available, so a following save writes it without checking again.
py::object wskey_success_body(const Call& call) {
    auto [cookie] = call.bind<1>("success", {"cookie"});
    Window w = window_of(call);
    w.call("lineEdit_2", "setText", cookie);
    w.set("cookieAvailable", py::bool_(true));
    w.inform("成功", "wskey有效，并已更新cookie");
    return py::object(py::none());
}

py::object check_wskey(const Call& call) {
    auto [self] = call.bind<1>("check_wskey", {"self"});
    Window w(call, self);
    py::object wskey = w.text_of("lineEdit");
    if (!truthy(wskey)) {
        w.inform("错误", "请先填写wskey");
        return py::object(py::none());
    }
    py::object error = closure<wskey_error_body>(call, "error()", self);
    py::object success = closure<wskey_success_body>(call, "success(cookie)", self);
    start_wskey_check(w, wskey, error, success);
    return py::object(py::none());
}

// Called with the account and cookie from the web window. The account name is filled in only when
// the name field is empty, so a name the user has typed or an opened account's name is kept.
py::object add_cookie_body(const Call& call) {
    auto [user, cookie] = call.bind<2>("add_cookie", {"user", "cookie"});
    Window w = window_of(call);
    w.set("verified", py::bool_(true));
    if (!truthy(w.text_of("lineEdit_8"))) w.call("lineEdit_8", "setText", user);
    w.call("lineEdit_2", "clear");
    w.call("lineEdit_2", "setText", cookie);
    return py::object(py::none());
}

py::object add_user_cookie(const Call& call) {
    auto [self] = call.bind<1>("add_user_cookie", {"self"});
    Window w(call, self);
    py::object add_cookie = closure<add_cookie_body>(call, "add_cookie(user, cookie)", self);
    // Stored on the window because a Qt window without a parent disappears once its last Python
    // reference is gone, which would otherwise happen when this method returns.
    w.set("web", w.global("WebJD")("cookie"_a = add_cookie));
    w.call("web", "show");
    return py::object(py::none());
}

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
py::object save_data_body(const Call& call) {
    // Writes the record, announces it and closes the window, in that order, so an error in writing
    // leaves the window open with its contents. It runs directly from save_user_data or later from
    // a check callback.
    call.bind<0>("save_data", {});
    auto [window, user, stored_now, get_ui_data, get_user_data] = call.captured<5>();
    Window w(call, window);
    bool stored = truthy(stored_now);
    py::object config = py::reinterpret_borrow<py::object>(get_user_data)();
    py::object snapshot = py::reinterpret_borrow<py::object>(get_ui_data)();
    // Compares the name typed at the click with the one the window was opened for. Opening "a" and
    // saving as "b" gives true; a new account also differs from None here, but the insert branch
    // sets it back to false.
    bool renamed = user.not_equal(w.get("user"));
    if (!truthy(w.get("user")) || !stored) {
        Method save(w.global("DB"), w.s("save_user_data"));
        py::dict record;
        record[w.s("用户名")] = user;
        // The snapshot is stored as the Python text of the list, which load_user_data parses back
        // as a literal, so it may contain only values whose text is a literal.
        record[w.s("界面数据")] = py::str(snapshot);
        record[w.s("配置数据")] = py::str(config);
        save(record);
        renamed = false;
    } else {
        Method update(w.global("DB"), w.s("update_user_data"));
        py::str ui_text(snapshot), config_text(config);
        // The order is snapshot, configuration, new name, old name. The old name comes last and is
        // what connects the update to the account the window opened.
        update(py::make_tuple(ui_text, config_text, user, w.get("user")));
    }
    // The arguments must match the types declared for the signal in body: list, str, bool, str.
    // The snapshot goes out as the list itself, not as the text that was stored.
    w.method("data", "emit")(snapshot, user, renamed, w.text_of("lineEdit_2"));
    w.call_own("close");
    return py::object(py::none());
}

py::object save_error_body(const Call& call) {
    call.bind<0>("error", {});
    Window w = window_of(call);
    // Cleared before the message box, so the flag is already down even if showing the box fails.
    set_save_pending(w, false);
    w.inform("错误", "wskey无效或出现其他错误");
    return py::object(py::none());
}

// Last step of a save whose cookie was replaced through wskey. The field must be set before
// save_data runs, since the configuration takes its cookie from there. savePending stays true
// through the message box, whose event loop could otherwise let a second save in.
py::object save_success_body(const Call& call) {
    auto [cookie] = call.bind<1>("success", {"cookie"});
    auto [window, save_data] = call.captured<2>();
    Window w(call, window);
    ending_save(w, [&] {
        w.call("lineEdit_2", "setText", cookie);
        w.set("cookieAvailable", py::bool_(true));
        w.call("statusbar", "showMessage", w.s("已从wskey更新cookie"));
        w.inform("成功", "自动更新已失效的cookie");
        py::reinterpret_borrow<py::object>(save_data)();
        set_save_pending(w, false);
    });
    return py::object(py::none());
}

// Decides how a save goes on after the cookie check: a good cookie is saved, a bad one with a
// wskey leads to a second check, and a bad one without a wskey ends the save with a message.
py::object cookie_result_body(const Call& call) {
    auto [available] = call.bind<1>("cookie_result", {"available"});
    auto [window, wskey, save_data, error, success] = call.captured<5>();
    Window w(call, window);
    ending_save(w, [&] {
        if (truthy(available)) {
            py::reinterpret_borrow<py::object>(save_data)();
            set_save_pending(w, false);
        } else if (truthy(wskey)) {
            // savePending deliberately stays true here, because the save continues in the
            // background. save_error_body or save_success_body brings it down.
            start_wskey_check(w, wskey, error, success);
        } else {
            set_save_pending(w, false);
            w.inform("无效", "cookie无效或格式不正确");
        }
    });
    return py::object(py::none());
}

// Validates the input, then saves at once or starts the checks that lead to the save. Nothing is
// written until the name and credential tests have passed, and each refusal leaves the window
// open.
py::object save_user_data(const Call& call) {
    auto [self] = call.bind<1>("save_user_data", {"self"});
    Window w(call, self);
    if (save_pending(w)) return py::object(py::none());

    py::object user = w.text_of("lineEdit_8");
    py::object cookie = w.text_of("lineEdit_2");
    py::object wskey = w.text_of("lineEdit");
    // Names are loaded again on each save, so accounts added or deleted since the window opened
    // are taken into account.
    py::object all_user = first_of_three(call_method(w.global("DB"), w.s("load_users")));

    bool stored = true;
    // The opened account's own name is taken out before the duplicate test, so it can be saved
    // under its present name. With "a" and "b" stored and "a" opened, "a" is accepted and "b"
    // refused. If the name is not found, the account is gone and stored becomes false.
    if (truthy(w.get("user"))) {
        int found = PySequence_Contains(all_user.ptr(), w.get("user").ptr());
        if (found < 0) throw py::error_already_set();
        stored = found != 0;
        if (stored) Method(all_user, w.s("remove"))(w.get("user"));
    }
    int taken = PySequence_Contains(all_user.ptr(), user.ptr());
    if (taken < 0) throw py::error_already_set();
    if (taken) {
        w.inform("错误", "已存在同名配置，请重新命名！");
        return py::object(py::none());
    }
    if (!truthy(user)) {
        w.inform("账户为空", "请输入自定义的账户名称");
        return py::object(py::none());
    }
    // Either credential is enough. With only a wskey, the empty cookie still goes through the
    // cookie check first, and a negative answer there leads on to the wskey.
    if (!truthy(cookie) && !truthy(wskey)) {
        w.inform("cookie为空", "请输入正确的cookie或wskey");
        return py::object(py::none());
    }

    py::object get_ui_data = closure<get_ui_data_body>(call, "get_ui_data()", self);
    py::object get_user_data = closure<get_user_data_body>(call, "get_user_data()", self, wskey);
    // The name and the stored flag are fixed at the click, so edits to the name field during a
    // background check do not alter which name was tested and gets written.
    py::object save_data =
        closure<save_data_body>(call, "save_data()", self, user, py::bool_(stored), get_ui_data, get_user_data);
    // A cookie already known to be good is saved within this call. No check is started, so
    // savePending is not involved.
    if (truthy(w.get("cookieAvailable"))) {
        save_data();
        return py::object(py::none());
    }

    py::object error = closure<save_error_body>(call, "error()", self);
    py::object success = closure<save_success_body>(call, "success(cookie)", self, save_data);
    py::object cookie_result =
        closure<cookie_result_body>(call, "cookie_result(available)", self, wskey, save_data, error, success);
    // Pending before the check exists: a check may report from start().
    set_save_pending(w, true);
    ending_save(w, [&] {
        start_cookie_check(w, "checkCookie", cookie, cookie_result);
    });
    return py::object(py::none());
}

// --- Construction -------------------------------------------------------------------

py::object user_init(const Call& call) {
    // Collects the arguments beyond user, which are handed unchanged to the base class
    // constructor. Leaving user out, or passing None, opens the window for a new account.
    Call::Rest rest;
    auto [self, given_user] = call.bind<2>("__init__", {"self", "user"}, 1, rest);
    py::object user = given_user ? py::reinterpret_borrow<py::object>(given_user) : py::none();

    Window w(call, self);
    // <signal>.connect(self.<method>)
    auto connect = [&](py::handle signal, const char* method) { Method(signal, w.s("connect"))(w.attr(self, method)); };
    // BytesIcon(Icons.<name>)
    auto icon = [&](const char* name) {
        py::object bytes_icon = w.global("BytesIcon");
        return app::call(bytes_icon, w.attr(w.global("Icons"), name));
    };

    py::object super = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PySuper_Type));
    // super gets the class that defines this method, not the type of self: with the latter, a
    // subclass would find this same constructor again and recurse without end.
    py::object init = super(call.method_class(), self).attr(w.s("__init__"));
    if (!py::reinterpret_steal<py::object>(PyObject_Call(init.ptr(), rest.args.ptr(), rest.kwargs.ptr())))
        throw py::error_already_set();
    // Creates the form's widgets as attributes of the window. It needs the base constructor to
    // have run, and all the widget lookups below depend on it.
    w.call_own("setupUi", self);
    w.own("setWindowFlag")(w.attr(w.global("Qt"), "WindowStaysOnTopHint"), true);
    // Must come before the restore, which takes the account name from this attribute.
    w.set("user", user);
    // Before any handler exists, so restoring runs none of them.
    if (truthy(w.get("user"))) w.call_own("load_user_data");
    w.set("kindCheckBoxs", py::list());
    for (const char* field : {"lineEdit", "lineEdit_2"}) {
        // QLineEdit does not take ownership of a validator, so each one gets the window as its
        // parent to stay alive as long as the fields.
        Method set_validator = w.method(field, "setValidator");
        py::object validator_class = w.global("QRegExpValidator");
        py::object pattern = app::call(w.global("QRegExp"), w.s(kCredentialPattern));
        set_validator(app::call(validator_class, pattern, self));
    }
    // The select-all box has to end up last, since categories() drops the last entry and
    // state_changed_body subtracts one from the length.
    for (const char* box : kKindBoxes) w.method("kindCheckBoxs", "append")(w.get(box));
    w.call_own("init_kind_signal");
    w.own("setWindowIcon")(icon("user"));
    py::object action_class = w.global("QAction");
    py::object action = app::call(action_class, icon("cookie"), w.s("从网页获取cookie"), self);
    connect(w.attr(action, "triggered"), "add_user_cookie");
    w.method("lineEdit_2", "addAction")(action, w.attr(w.global("QLineEdit"), "TrailingPosition"));
    // The editors inside spin boxes carry this fixed Qt name and are skipped, so the clear button
    // appears only in the real text fields.
    for (py::handle edit : w.children("QLineEdit"))
        if (call_method(edit, w.s("objectName")).not_equal(w.s("qt_spinbox_lineedit")))
            call_method(edit, w.s("setClearButtonEnabled"), true);
    connect(w.attr(w.get("pushButton"), "clicked"), "save_user_data");
    // In these masks 0 allows a digit without requiring it, and with nothing after the semicolon
    // blanks are spaces. The hyphens of the date masks are part of text(), so an empty date is
    // read as "--", not as an empty string.
    w.call("lineEdit_4", "setInputMask", w.s("00000000000;"));
    w.call("lineEdit_5", "setInputMask", w.s("0000-00-00;"));
    w.call("lineEdit_7", "setInputMask", w.s("0000-00-00;"));
    // cookieAvailable starts false for restored accounts too, so their first save checks the
    // stored cookie unless a check in the window has already approved it.
    for (const char* flag : {"cookieAvailable", "cookieChecked", "wskeyAvailable", "wskeyChecked"})
        w.set(flag, py::bool_(false));
    connect(w.attr(w.get("pushButton_2"), "clicked"), "check_wskey");
    connect(w.attr(w.get("pushButton_3"), "clicked"), "check_cookie");
    // A plain QWidget has no status bar of its own, so one is added to the layout that setupUi
    // must have created. The handlers connected above use it, but none can run before the
    // constructor gives control back to the event loop.
    w.set("statusbar", app::call(w.global("QStatusBar")));
    Method(w.call_own("layout"), w.s("addWidget"))(w.get("statusbar"));
    return py::object(py::none());
}

// The constructor connects buttons to these methods by name, through attributes of the window, so
// renaming an entry means changing the matching connect call too.
std::array<PyMethodDef, 7> user_methods = {
    method<user_init>("__init__", APP_SIGNATURE("__init__(self, user=None, *args, **kwargs)")),
    method<load_user_data>("load_user_data", APP_SIGNATURE("load_user_data(self)")),
    method<check_cookie>("check_cookie", APP_SIGNATURE("check_cookie(self)")),
    method<check_wskey>("check_wskey", APP_SIGNATURE("check_wskey(self)")),
    method<save_user_data>("save_user_data", APP_SIGNATURE("save_user_data(self)")
                           "\n        保存账号信息\n        :return:\n        "),
    method<add_user_cookie>("add_user_cookie", APP_SIGNATURE("add_user_cookie(self)")),
    method<init_kind_signal>("init_kind_signal", APP_SIGNATURE("init_kind_signal(self)")
                             "\n        初始化种类筛选信号\n        :return:\n        "),
};

// The star import comes first, so the names imported after it win if any are the same. The Qt
// classes that the methods look up by name come from it.
void body(py::module_ m) {
    import_star(m, "PyQt5.Qt");
    import_from(m, "app.resource", {"Icons"});
    import_from(m, "app.until", {"BytesIcon", "DB"});
    import_from(m, "app.profileform", {"Ui_Form"});
    import_from(m, "app.webjd", {"WebJD"});
    import_from(m, "app.engine", {"CheckCookie", "CheckWskey"});

    py::object widget = load_global(m, py::str("QWidget"));
    // The type of the QWidget class is PyQt's own metaclass. The new class has to be made with it,
    // because a plain type would conflict with the base's metaclass.
    py::handle metaclass = reinterpret_cast<PyObject*>(Py_TYPE(widget.ptr()));
    py::dict namespace_;
    // The signal must be in the namespace when the class is created, since PyQt registers signals
    // at that point; one assigned to the finished class would not be set up.
    namespace_["data"] = load_global(m, py::str("pyqtSignal"))(load_global(m, py::str("list")),
                                                               load_global(m, py::str("str")),
                                                               load_global(m, py::str("bool")),
                                                               load_global(m, py::str("str")));
    m.attr("User") = make_class(m, metaclass, "User", py::make_tuple(widget, load_global(m, py::str("Ui_Form"))),
                                namespace_, user_methods);
}

}  // namespace

APP_MODULE(profilepanel, nullptr, body)
