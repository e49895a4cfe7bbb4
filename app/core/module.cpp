#include "core/module.hpp"

#include "core/calls.hpp"
#include "core/errors.hpp"

#include <stdexcept>

namespace app {

ModuleState& state_of(PyObject* module) { return *static_cast<ModuleState*>(PyModule_GetState(module)); }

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
}

// The attributes a source module would have, pointing at the source file that
// sits beside the library under the module's name.
void set_module_attributes(py::module_ module, const char* doc) {
    Strings& s = strings_of(module);
    set_attr(module, s("__doc__"), doc ? s(doc) : py::none());

    // Text operations of the interpreter's own: a name may hold any character.
    py::object parts = call_method(attr(module, s("__name__")), s("rpartition"), s("."));
    py::object package = py::reinterpret_borrow<py::tuple>(parts)[0];
    py::object bare = py::reinterpret_borrow<py::tuple>(parts)[2];

    py::object spec = attr(module, s("__spec__"));
    py::object path = attr(imported(s("os")), s("path"));
    py::object folder = call_method(path, s("dirname"), attr(spec, s("origin")));
    py::object file = call_method(path, s("join"), folder, result_of(PyNumber_Add(bare.ptr(), s(".py").ptr())));
    set_attr(module, s("__file__"), file);
    set_attr(spec, s("origin"), file);
    set_attr(spec, s("has_location"), py::bool_(true));
    set_attr(module, s("__cached__"), py::none());
    if (py::len(package) > 0) set_attr(module, s("__package__"), package);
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
        py::object name = attr(self, strings_of(self)("__name__"));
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
