// The interface settings store: one row of four integers in config/config.db
// below the tool's base directory, read and replaced by the host.
#include "core/calls.hpp"
#include "core/errors.hpp"
#include "core/functions.hpp"
#include "core/imports.hpp"

#include <cxxabi.h>

#include <memory>
#include <utility>

namespace {

using namespace app;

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

// The store's time to wait for another thread's operation, as sqlite3 waits
// for a database that another connection has locked.
constexpr double kBusyTimeout = 5.0;

// Serialises the store's operations: they share one cursor, and two threads
// using it at once crash the sqlite3 module. The lock is a reentrant lock of
// the interpreter's own, so a thread waiting for it takes signals (Ctrl+C) as
// any waiting thread does, and the holder may come in again (its operations
// then fail as sqlite3 decides).
class StoreLock : public ModuleExtension {
public:
    explicit StoreLock(py::object lock) : lock(std::move(lock)) {}

    py::object lock;
    // Whether the lock was taken for the fork each thread has in progress, by
    // thread id (see fork_handlers): several threads may fork at once, and
    // each fork's handlers must agree on what its own before-fork step took.
    py::dict held_for_fork;
};

// One operation of the store, from taking its lock to releasing it, and the
// references it holds meanwhile. A thread that the interpreter ends while it
// finalises leaves the operation by a forced unwind, from inside one of its
// calls and without the interpreter lock: the operation notes that at the
// call, and leaves its references and its lock alone from then on, as the
// interpreter leaves that thread's own.
class Operation {
public:
    class Ref {
    public:
        Ref(const Operation& operation, PyObject* object) : operation_(operation), object_(object) {}
        ~Ref() {
            if (object_ && !operation_.ending_) Py_DECREF(object_);
        }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;

        PyObject* get() const { return object_; }
        PyObject* release() { return std::exchange(object_, nullptr); }

    private:
        const Operation& operation_;
        PyObject* object_;
    };

    // Waits for the store's lock: lock.acquire(True, kBusyTimeout).
    explicit Operation(const Call& fn)
        : s_(fn.strings()), lock_(*this, fn.extension<StoreLock>().lock.inc_ref().ptr()) {
        held_ = call_method(lock_.get(), "acquire", true, kBusyTimeout).get() == Py_True;
        if (!held_) {
            PyErr_Format(PyExc_TimeoutError, "the interface settings store is in use by another thread (waited %d s)",
                         int(kBusyTimeout));
            throw py::error_already_set();
        }
    }
    // Releases the lock it took, even where a fork has given the store a new one since.
    ~Operation() {
        if (!held_ || ending_) return;
        try {
            app::call_method(lock_.get(), s_("release"));
        } catch (py::error_already_set& failure) {
            failure.restore();
            PyErr_WriteUnraisable(lock_.get());
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // object.name
    Ref attribute(py::handle object, const char* name) {
        return made(python([&] { return app::attr(object, s_(name)).release().ptr(); }));
    }
    // object.name(args...)
    template <class... Args>
    Ref call_method(py::handle object, const char* name, const Args&... args) {
        return made(python([&] { return app::call_method(object, s_(name), args...).release().ptr(); }));
    }
    // A reference the operation took; null: the error raised.
    Ref made(PyObject* object) {
        if (!object) throw py::error_already_set();
        return Ref(*this, object);
    }
    // Runs a call into Python that may let go of the interpreter lock.
    template <class F>
    PyObject* python(F&& step) {
        try {
            return step();
        } catch (abi::__forced_unwind&) {
            ending_ = true;
            throw;
        }
    }

private:
    Strings& s_;
    bool ending_ = false;
    Ref lock_;
    bool held_ = false;
};

struct Init {
    static constexpr const char* def = "__init__(self)";
    py::object run(const Call& fn, py::handle self) const {
        Strings& s = fn.strings();
        py::module_ m = fn.module();
        py::object join = attr(attr(load_global(m, s("os")), s("path")), s("join"));
        set_attr(self, s("configFile"), call(join, load_global(m, s("BASE_DIR")), s("config/config.db")));
        // Only the thread check is relaxed; time-out, isolation and row form stay sqlite3's defaults.
        py::object connect = attr(load_global(m, s("sqlite3")), s("connect"));
        set_attr(self, s("con"),
                 call(connect, attr(self, s("configFile")), keyword(s("check_same_thread"), py::bool_(false))));
        set_attr(self, s("cur"), call_method(attr(self, s("con")), s("cursor")));
        call_method(attr(self, s("cur")), s("execute"), s(kCreateTable));
        return py::none();
    }
};

// The operations below are what threads call: what they hold, an Operation holds.

struct UiInfo {
    static constexpr const char* def = "ui_info(self)";
    py::object run(const Call& fn, py::handle self) const {
        Strings& s = fn.strings();
        Operation op(fn);
        op.call_method(op.attribute(self, "cur").get(), "execute", s(kSelectRow));
        return py::reinterpret_steal<py::object>(op.call_method(op.attribute(self, "cur").get(), "fetchone").release());
    }
};

// As `except: self.con.rollback(); raise`: the rollback runs with the failure
// as the error being handled, so an error of its own names it as its context.
[[noreturn]] void roll_back_and_raise(Operation& op, py::handle self) {
    Operation::Ref failure(op, take_raised_exception());
    Operation::Ref handled(op, PyErr_GetHandledException());
    PyErr_SetHandledException(failure.get());
    try {
        op.call_method(op.attribute(self, "con").get(), "rollback");
    } catch (py::error_already_set&) {
        PyErr_SetHandledException(handled.get());
        throw;
    }
    PyErr_SetHandledException(handled.get());
    set_raised_exception(failure.release());
    throw py::error_already_set();
}

struct SaveUiConfig {
    static constexpr const char* def = "save_ui_config(self, data)";
    py::object run(const Call& fn, py::handle self, py::handle data) const {
        Strings& s = fn.strings();
        Operation op(fn);
        try {
            Operation::Ref cur = op.attribute(self, "cur");
            op.call_method(cur.get(), "execute", s(kDeleteRows));
            op.call_method(cur.get(), "execute", s(kInsertRow), data);
            op.call_method(op.attribute(self, "con").get(), "commit");
        } catch (py::error_already_set& failure) {
            // Without this the deletion would stay pending and the table would read
            // empty on this connection until some later save succeeded.
            failure.restore();
            roll_back_and_raise(op, self);
        }
        return py::none();
    }
};

std::array<PyMethodDef, 3> config_methods = {method<Init>(), method<UiInfo>(), method<SaveUiConfig>()};

// --- Forks -----------------------------------------------------------------------
//
// A fork waits for an operation in progress, as the interpreter waits for its
// own locks, so the child's connection and cursor are at rest; the child gets
// a lock of its own. The handlers hold the module weakly: a module imported
// again leaves the old one free to go.

// A new lock of the store: _thread.RLock().
py::object new_lock(Strings& s) { return call(attr(imported(s("_thread")), s("RLock"))); }

// The store's lock of the module `ref` refers to, or null when it is gone.
StoreLock* lock_of(PyObject* ref, py::object& module) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* found = nullptr;
    if (PyWeakref_GetRef(ref, &found) < 0) throw py::error_already_set();
    module = py::reinterpret_steal<py::object>(found);
#else
    PyObject* found = PyWeakref_GetObject(ref);
    if (!found) throw py::error_already_set();
    module = py::reinterpret_borrow<py::object>(found == Py_None ? nullptr : found);
#endif
    if (!module) return nullptr;
    return dynamic_cast<StoreLock*>(state_of(module.ptr()).extension);
}

template <void (*handle)(StoreLock& store, Strings& s)>
PyObject* fork_handler(PyObject* ref, PyObject*) {
    py::object module;
    return guarded([&] {
        if (StoreLock* store = lock_of(ref, module)) handle(*store, strings_of(module));
        return py::object(py::none());
    });
}

// The id of the running thread: _thread.get_ident().
py::object this_thread(Strings& s) { return call(attr(imported(s("_thread")), s("get_ident"))); }

void before_fork(StoreLock& store, Strings& s) {
    // A wait that times out leaves the fork to go on without the lock.
    py::object took = call_method(store.lock, s("acquire"), true, kBusyTimeout);
    if (PyDict_SetItem(store.held_for_fork.ptr(), this_thread(s).ptr(), took.ptr()) < 0) throw py::error_already_set();
}

void after_fork_in_parent(StoreLock& store, Strings& s) {
    py::object took = call_method(store.held_for_fork, s("pop"), this_thread(s), false);
    if (took.is(py::handle(Py_True))) call_method(store.lock, s("release"));
}

// Only the forking thread lives on in the child, with a lock of its own.
void after_fork_in_child(StoreLock& store, Strings& s) {
    PyDict_Clear(store.held_for_fork.ptr());
    store.lock = new_lock(s);
}

PyMethodDef fork_handlers[] = {
    {"before", &fork_handler<before_fork>, METH_NOARGS, nullptr},
    {"after_in_parent", &fork_handler<after_fork_in_parent>, METH_NOARGS, nullptr},
    {"after_in_child", &fork_handler<after_fork_in_child>, METH_NOARGS, nullptr},
};

void register_fork_handlers(py::module_ m) {
    Strings& s = strings_of(m);
    py::object ref = result_of(PyWeakref_NewRef(m.ptr(), nullptr));
    // Each by its name, as a keyword of os.register_at_fork.
    auto handler = [&](PyMethodDef& def) {
        return keyword(s(def.ml_name), result_of(PyCFunction_New(&def, ref.ptr())));
    };
    py::object register_at_fork = attr(imported(s("os")), s("register_at_fork"));
    call(register_at_fork, handler(fork_handlers[0]), handler(fork_handlers[1]), handler(fork_handlers[2]));
}

void body(py::module_ m) {
    Strings& s = strings_of(m);
    set_extension(m, std::make_unique<StoreLock>(new_lock(s)));
    import_star(m, "app.until");
    import_module(m, "sqlite3");
    py::object config_class = make_class(m, "_CONFIG", config_methods);
    set_attr(m, s("_CONFIG"), config_class);
    set_attr(m, s("CONFIG"), call(config_class));
    register_fork_handlers(m);
}

}  // namespace

APP_MODULE(conf, kDoc, body)
