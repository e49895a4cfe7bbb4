#include "core/imports.hpp"

#include "core/calls.hpp"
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
    Strings& s = strings_of(module);
    py::object import = attr(imported(s("builtins")), s("__import__"));
    return call(import, s(name), attr(module, s("__dict__")), py::none(), fromlist, 0);
}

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
    if (PyDict_SetItemString(scope.ptr(), "__builtins__", PyEval_GetBuiltins()) < 0) throw py::error_already_set();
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
        set_attr(module, name, value ? py::reinterpret_steal<py::object>(value) : import_as_statement(package, name));
    }
}

void import_star(py::module_ module, const char* name) {
    Strings& s = strings_of(module);
    py::object source = import_level0(module, name, py::make_tuple(s("*")));
    py::dict target = attr(module, s("__dict__"));
    py::object names;
    if (PyObject_HasAttr(source.ptr(), s("__all__").ptr())) {
        names = attr(source, s("__all__"));
    } else {
        py::list public_names;
        for (auto item : py::dict(attr(source, s("__dict__")))) {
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
        target[each] = attr(source, each);
    }
}

void import_module(py::module_ module, const char* name) {
    set_attr(module, strings_of(module)(name), import_level0(module, name, py::tuple()));
}

}  // namespace app
