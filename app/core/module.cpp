#include "core/module.hpp"

#include "core/functions.hpp"

#include <cxxabi.h>

#include <new>
#include <stdexcept>

namespace app {

ModuleState& state_of(PyObject* module) { return *static_cast<ModuleState*>(PyModule_GetState(module)); }

void set_error_from_current_exception() {
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        // The interpreter ends this thread; the unwind must go on.
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
}

PyObject* take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback) PyException_SetTraceback(value, traceback);
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

void set_raised_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

namespace {

int traverse_state(PyObject* module, visitproc visit, void* arg) {
    Py_VISIT(state_of(module).function_type);
    return 0;
}

int clear_state(PyObject* module) {
    Py_CLEAR(state_of(module).function_type);
    return 0;
}

void free_state(void* module) {
    ModuleState& state = state_of(static_cast<PyObject*>(module));
    Py_CLEAR(state.function_type);
    delete state.strings;
    state.strings = nullptr;
    delete state.extension;
    state.extension = nullptr;
}

void init_state(PyObject* module) {
    ModuleState& state = state_of(module);
    state.strings = new Strings();
    state.function_type = make_function_type(module);
}

// The attributes a source module would have, pointing at the source file that
// sits beside the library under the module's name.
void set_module_attributes(py::module_ module, const char* doc) {
    module.attr("__doc__") = doc ? py::object(py::str(doc)) : py::object(py::none());

    // Text operations of the interpreter's own: a name may hold any character.
    py::str name = module.attr("__name__");
    py::tuple parts = name.attr("rpartition")(".");
    py::str package = parts[0];
    py::str bare = parts[2];

    py::object spec = module.attr("__spec__");
    py::object path = py::module_::import("os").attr("path");
    py::object file = path.attr("join")(path.attr("dirname")(spec.attr("origin")), bare + py::str(".py"));
    module.attr("__file__") = file;
    spec.attr("origin") = file;
    spec.attr("has_location") = true;
    module.attr("__cached__") = py::none();
    if (py::len(package) > 0) module.attr("__package__") = package;
}

// Takes the module out of sys.modules after a failed body, keeping the error.
void leave_module_table(PyObject* module) {
    PendingError failure;
    if (PyObject* name = PyModule_GetNameObject(module)) {
        PyObject* modules = PyImport_GetModuleDict();
        if (PyDict_GetItemWithError(modules, name) == module) PyDict_DelItem(modules, name);
        Py_DECREF(name);
    }
    PyErr_Clear();
    failure.restore();
}

}  // namespace

void set_extension(py::module_ module, std::unique_ptr<ModuleExtension> extension) {
    ModuleState& state = state_of(module.ptr());
    if (state.extension) throw std::logic_error("a module's extension is set once");
    state.extension = extension.release();
}

int exec_module(PyObject* module, const char* doc, ModuleBody body) {
#if PY_VERSION_HEX < 0x030C0000
    // Where the interpreter has no slot to say so (see APP_MODULE). Before
    // anything of pybind11 runs: it waits in another interpreter for a lock
    // that interpreter never gives it.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        if (PyObject* name = PyModule_GetNameObject(module)) {
            PyErr_Format(PyExc_ImportError, "module %U does not support loading in subinterpreters", name);
            Py_DECREF(name);
        }
        return -1;
    }
#endif
    PyObject* done = guarded([&] {
        init_state(module);
        auto self = py::reinterpret_borrow<py::module_>(module);
        // The import system enters the module before running it; a direct
        // exec through _imp does not, and the body may import itself.
        py::dict modules = py::reinterpret_borrow<py::dict>(PyImport_GetModuleDict());
        py::object name = self.attr("__name__");
        if (!modules.contains(name)) modules[name] = self;
        set_module_attributes(self, doc);
        body(self);
        return py::object(py::none());
    });
    if (done) {
        Py_DECREF(done);
        return 0;
    }
    add_frame(module, "<module>", 0);
    leave_module_table(module);
    return -1;
}

PyModuleDef module_def(const char* name, PyModuleDef_Slot* slots) {
    return PyModuleDef{PyModuleDef_HEAD_INIT, name,       nullptr,     sizeof(ModuleState), nullptr, slots,
                       traverse_state,        clear_state, free_state};
}

}  // namespace app
