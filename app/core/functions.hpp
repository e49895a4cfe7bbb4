// Functions and classes of a module: methods made of plain C functions, which
// bind their arguments and show in tracebacks as a def does, local functions
// made anew for each use like closures, and classes made by calling their
// metaclass, as a class statement would.
#pragma once

#include "core/module.hpp"

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

namespace app {

namespace py = pybind11;

// The type of the callables that methods and closures are handed out as; one
// per module, kept in its state.
PyObject* make_function_type(PyObject* module);

// Adds a frame for `function` at `line` of the module's file to the traceback
// of the pending error: the frame a def would have had. Keeps the error as it
// is when the file cannot be named (`__file__` gone or no text).
void add_frame(PyObject* module, const char* function, int line);

// --- Classes with plain functions as methods ------------------------------

// What a method's implementation receives.
//
// An error leaving the body gets a frame for the function in its traceback
// once the arguments are bound, as a def's frame exists only from then on: an
// error in binding them must come without one, because PyQt takes a TypeError
// without a frame for a slot that wants fewer arguments and calls it again
// with fewer.
class Call {
public:
    Call(PyObject* self, PyObject* defining_class, PyObject* const* args, size_t nargsf, PyObject* kwnames);

    py::module_ module() const { return py::reinterpret_borrow<py::module_>(module_); }
    Strings& strings() const { return *state_->strings; }
    // The extension the module's body set, as the type it has.
    template <class T>
    T& extension() const {
        if (auto* found = dynamic_cast<T*>(state_->extension)) return *found;
        throw py::type_error("this module has no such state");
    }

    // The class of a method (see `make_class`).
    py::handle method_class() const;
    // What a closure captured (see `closure`), as its N values in order.
    template <size_t N>
    std::array<py::handle, N> captured() const {
        std::array<py::handle, N> out;
        captured_into(N, out.data());
        return out;
    }

    // Binds the arguments to parameters that are all required and may be
    // passed by position or keyword, the way `def name(a, b)` binds them, and
    // enters the function's frame.
    template <size_t N>
    std::array<py::handle, N> bind(const char* name, const std::array<const char*, N>& params) const {
        std::array<py::handle, N> out;
        bind_into(name, params.data(), N, N, nullptr, out.data());
        enter(name);
        return out;
    }

    // What `*args, **kwargs` collect.
    struct Rest {
        py::tuple args;
        py::dict kwargs;
    };
    // As `def name(a, b=None, *args, **kwargs)` binds: the parameters past the
    // first `required` may be left out (null then), and the arguments no
    // parameter takes go to `rest`.
    template <size_t N>
    std::array<py::handle, N> bind(const char* name, const std::array<const char*, N>& params, size_t required,
                                   Rest& rest) const {
        std::array<py::handle, N> out;
        bind_into(name, params.data(), N, required, &rest, out.data());
        enter(name);
        return out;
    }
    // For a body that binds its arguments itself: from here on its errors
    // carry the frame of `name`.
    void enter(const char* name) const { frame_ = name; }
    // The line the frame shows for an error from here on: the step being made.
    void at(int line) const { line_ = line; }

    const char* frame() const { return frame_; }
    int line() const { return line_; }
    // The running function's qualified name, as a def's __qualname__:
    // Class.method, or for a closure the name of the function that made it
    // followed by .<locals>. and its own.
    py::str qualname() const;

    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;

private:
    void bind_into(const char* name, const char* const* params, size_t count, size_t required, Rest* rest,
                   py::handle* out) const;
    [[noreturn]] void raise_as_def(const char* name, const char* const* params, size_t count, size_t required,
                                   bool open) const;
    void captured_into(size_t count, py::handle* out) const;
    py::str qualname_of(const char* name) const;

    py::handle self_;
    py::handle module_;
    ModuleState* state_;
    mutable const char* frame_ = nullptr;
    mutable int line_ = 0;
};

using MethodBody = py::object (*)(const Call& call);

PyObject* run_method(MethodBody body, PyObject* self, PyTypeObject* defining_class, PyObject* const* args,
                     size_t nargsf, PyObject* kwnames);

template <MethodBody body>
PyObject* method_entry(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, size_t nargsf,
                       PyObject* kwnames) {
    return run_method(body, self, defining_class, args, nargsf, kwnames);
}

// A method's docstring starting with its parameters as a def lists them,
// e.g. APP_SIGNATURE("setupUi(self, Form)"): the interpreter shows them as
// its signature and the rest, if any follows, as its docstring.
#define APP_SIGNATURE(text) text "\n--\n\n"

// One method of a class: its name, its body and its docstring (or none).
template <MethodBody body>
constexpr PyMethodDef method(const char* name, const char* doc = nullptr) {
    return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<body>)),
                       METH_METHOD | METH_FASTCALL | METH_KEYWORDS, doc};
}

// A function made anew for each use, like a Python local function: `body`
// receives the caller's arguments and, through Call::captured(), the values
// `captured`, which the function holds where the cycle collector sees them.
// `signature` is its def line without `def`, e.g. "result(available)": its
// name and the parameters inspect shows.
py::object make_closure(const Call& maker, PyMethodDef* def, std::initializer_list<py::handle> captured);

template <MethodBody body, class... Captured>
py::object closure(const Call& maker, const char* signature, const Captured&... captured) {
    static const std::string name(signature, std::strchr(signature, '('));
    static const std::string doc = std::string(signature) + "\n--\n\n";
    static PyMethodDef def = method<body>(name.c_str(), doc.c_str());
    return make_closure(maker, &def, {py::handle(captured)...});
}

// `class name(*bases): <namespace>; <methods in order>` made through `metaclass`.
// The methods must outlive the class (static storage). Each is handed out as
// a plain callable that binds to instances like a def and shows its docstring
// (the interpreter's type of such functions hides them).
py::object make_class(py::module_ module, py::handle metaclass, const char* name, py::tuple bases,
                      py::dict namespace_, PyMethodDef* methods, size_t count);

template <size_t N>
py::object make_class(py::module_ module, py::handle metaclass, const char* name, py::tuple bases,
                      py::dict namespace_, std::array<PyMethodDef, N>& methods) {
    return make_class(module, metaclass, name, bases, namespace_, methods.data(), N);
}

// `class name: <methods in order>`: base object, made by `type`.
template <size_t N>
py::object make_class(py::module_ module, const char* name, std::array<PyMethodDef, N>& methods) {
    py::handle type(reinterpret_cast<PyObject*>(&PyType_Type));
    py::handle object(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    return make_class(module, type, name, py::make_tuple(object), py::dict(), methods);
}

}  // namespace app
