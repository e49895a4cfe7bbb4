#include "core/imports.hpp"

#include "core/module.hpp"

#include <string>

namespace app {

py::object load_global(py::module_ module, py::handle name) {
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module.ptr()), name.ptr());
    if (!found && !PyErr_Occurred()) found = PyDict_GetItemWithError(PyEval_GetBuiltins(), name.ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    throw py::error_already_set();
}

namespace {

py::object import_level0(py::module_ module, const char* name, py::tuple fromlist) {
    py::object import = py::module_::import("builtins").attr("__import__");
    return import(name, module.attr("__dict__"), py::none(), fromlist, 0);
}

}  // namespace

namespace {

// The statement itself, in a namespace of its own: what the attribute lookup
// did not find, it finds where the interpreter looks next (a submodule not yet
// bound on its package), or it raises the interpreter's own ImportError, with
// its name, path and message.
py::object import_as_statement(const char* package, py::handle name) {
    return run_statements(std::string("from ") + package + " import " + std::string(py::str(name)))[name];
}

}  // namespace

py::dict run_statements(const std::string& source) {
    py::dict scope;
    scope["__builtins__"] = py::handle(PyEval_GetBuiltins());
    auto done = py::reinterpret_steal<py::object>(PyRun_String(source.c_str(), Py_file_input, scope.ptr(), scope.ptr()));
    if (!done) throw py::error_already_set();
    return scope;
}

void import_from(py::module_ module, const char* package, std::initializer_list<const char*> names) {
    Strings& s = strings_of(module);
    py::tuple fromlist(names.size());
    size_t i = 0;
    for (const char* name : names) fromlist[i++] = s(name);
    py::object source = import_level0(module, package, fromlist);
    for (py::handle name : fromlist) {
        PyObject* value = PyObject_GetAttr(source.ptr(), name.ptr());
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
        }
        module.attr(name) = value ? py::reinterpret_steal<py::object>(value) : import_as_statement(package, name);
    }
}

void import_star(py::module_ module, const char* name) {
    py::object source = import_level0(module, name, py::make_tuple("*"));
    py::dict target = module.attr("__dict__");
    py::object names;
    if (py::hasattr(source, "__all__")) {
        names = source.attr("__all__");
    } else {
        py::list public_names;
        for (auto item : py::dict(source.attr("__dict__"))) {
            py::handle key = item.first;
            if (!PyUnicode_Check(key.ptr()) || PyUnicode_GET_LENGTH(key.ptr()) == 0 ||
                PyUnicode_READ_CHAR(key.ptr(), 0) != '_')
                public_names.append(key);
        }
        names = public_names;
    }
    for (py::handle each : names) {
        // getattr with the listed object itself, so a listed name that is no
        // text fails as such a lookup does.
        PyObject* value = PyObject_GetAttr(source.ptr(), each.ptr());
        if (!value) throw py::error_already_set();
        target[each] = py::reinterpret_steal<py::object>(value);
    }
}

void import_module(py::module_ module, const char* name) {
    module.attr(name) = import_level0(module, name, py::tuple());
}

}  // namespace app
