// The interface settings store: one row of four integers in config/config.db
// below the tool's base directory, read and replaced by the host.
#include "core/functions.hpp"
#include "core/imports.hpp"

#include <memory>
#include <new>

namespace {

using namespace app;
using namespace pybind11::literals;

const char* const kDoc =
    "\n"
    "# File     : conf\n"
    "# Time     : 2021/11/8 11:45\n"
    "# Function : \n";

const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS 界面数据(执行方式 INT, 列表索引 INT, 宽 INT, 高 INT)";
const char* const kSelectRow = "SELECT * FROM 界面数据";
const char* const kDeleteRows = "DELETE FROM 界面数据";
const char* const kInsertRow =
    "INSERT INTO 界面数据 (执行方式, 列表索引, 宽, 高) VALUES (:执行方式, :列表索引, :宽, :高)";

// Serialises the store's operations: they share one cursor, and two threads
// using it at once crash the sqlite3 module. Held by one thread at a time,
// which may take it again (its operations fail there as sqlite3 decides);
// a thread waits for it without the interpreter lock, so the holder can finish.
class StoreLock : public ModuleExtension {
public:
    StoreLock() : lock_(PyThread_allocate_lock()) {
        if (!lock_) throw std::bad_alloc();
    }
    ~StoreLock() override { PyThread_free_lock(lock_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    void acquire() {
        unsigned long me = PyThread_get_thread_ident();
        if (depth_ > 0 && owner_ == me) {
            ++depth_;
            return;
        }
        if (!PyThread_acquire_lock(lock_, NOWAIT_LOCK)) {
            Py_BEGIN_ALLOW_THREADS
            PyThread_acquire_lock(lock_, WAIT_LOCK);
            Py_END_ALLOW_THREADS
        }
        owner_ = me;
        depth_ = 1;
    }

    void release() {
        if (--depth_ == 0) PyThread_release_lock(lock_);
    }

private:
    PyThread_type_lock lock_;
    // Read and written only with the interpreter lock held.
    unsigned long owner_ = 0;
    int depth_ = 0;
};

class Holding {
public:
    explicit Holding(const Call& call) : lock_(call.extension<StoreLock>()) { lock_.acquire(); }
    ~Holding() { lock_.release(); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    StoreLock& lock_;
};

py::object config_init(const Call& call) {
    auto [self] = call.bind<1>("__init__", {"self"});
    Strings& s = call.strings();
    py::module_ m = call.module();

    py::object join = load_global(m, s("os")).attr(s("path")).attr(s("join"));
    self.attr(s("configFile")) = join(load_global(m, s("BASE_DIR")), s("config/config.db"));
    // Only the thread check is relaxed; time-out, isolation and row form stay sqlite3's defaults.
    self.attr(s("con")) =
        load_global(m, s("sqlite3")).attr(s("connect"))(self.attr(s("configFile")), "check_same_thread"_a = false);
    self.attr(s("cur")) = self.attr(s("con")).attr(s("cursor"))();
    self.attr(s("cur")).attr(s("execute"))(s(kCreateTable));
    return py::none();
}

py::object config_ui_info(const Call& call) {
    auto [self] = call.bind<1>("ui_info", {"self"});
    Strings& s = call.strings();
    Holding holding(call);
    self.attr(s("cur")).attr(s("execute"))(s(kSelectRow));
    return self.attr(s("cur")).attr(s("fetchone"))();
}

// Raises the pending error again after rolling the failed save back; a failing
// rollback raises its own error with the first as its context.
[[noreturn]] void roll_back_and_rethrow(py::handle con, Strings& s, py::error_already_set& failure) {
    failure.restore();
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback) PyException_SetTraceback(value, traceback);
    PyObject* rolled_back = PyObject_CallMethodNoArgs(con.ptr(), s("rollback").ptr());
    if (rolled_back) {
        Py_DECREF(rolled_back);
        PyErr_Restore(type, value, traceback);
    } else {
        PyObject *type2, *value2, *traceback2;
        PyErr_Fetch(&type2, &value2, &traceback2);
        PyErr_NormalizeException(&type2, &value2, &traceback2);
        PyException_SetContext(value2, value);  // steals value
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        PyErr_Restore(type2, value2, traceback2);
    }
    throw py::error_already_set();
}

py::object config_save_ui_config(const Call& call) {
    auto [self, data] = call.bind<2>("save_ui_config", {"self", "data"});
    Strings& s = call.strings();
    Holding holding(call);
    py::object con = self.attr(s("con"));
    try {
        py::object cur = self.attr(s("cur"));
        cur.attr(s("execute"))(s(kDeleteRows));
        cur.attr(s("execute"))(s(kInsertRow), data);
        con.attr(s("commit"))();
    } catch (py::error_already_set& failure) {
        // Without this the deletion would stay pending and the table would read
        // empty on this connection until some later save succeeded.
        roll_back_and_rethrow(con, s, failure);
    }
    return py::none();
}

std::array<PyMethodDef, 3> config_methods = {
    method<config_init>("__init__", APP_SIGNATURE("__init__(self)")),
    method<config_ui_info>("ui_info", APP_SIGNATURE("ui_info(self)")),
    method<config_save_ui_config>("save_ui_config", APP_SIGNATURE("save_ui_config(self, data)")),
};

void body(py::module_ m) {
    set_extension(m, std::make_unique<StoreLock>());
    import_star(m, "app.until");
    import_module(m, "sqlite3");
    py::object config_class = make_class(m, "_CONFIG", config_methods);
    m.attr("_CONFIG") = config_class;
    m.attr("CONFIG") = config_class();
}

}  // namespace

APP_MODULE(conf, kDoc, body)
