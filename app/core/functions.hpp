// Functions and classes of a module: methods made of C++ bodies, which bind
// their arguments and show in tracebacks as a def does, local functions made
// anew for each use like closures, and classes made by calling their
// metaclass, as a class statement would.
//
// Each function is a struct: `def`, its def line written once (see
// Parameters), and `run`, its body, which receives the arguments bound to the
// def's parameters in order. A closure's struct also holds, by name, the
// values it captured:
//
//     struct Result {
//         static constexpr const char* def = "result(available)";
//         Captured window;
//         py::object run(const Call& fn, py::handle available) const;
//     };
//     ... closure<Result>(fn, self) ...
#pragma once

#include "core/errors.hpp"
#include "core/module.hpp"

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace app {

namespace py = pybind11;

// --- def lines -------------------------------------------------------------

// A def line without `def`: the name, then the parameters in parentheses as a
// def lists them, e.g. "__init__(self, user=None, *args, **kwargs)"; what
// follows the closing parenthesis, if anything, is the docstring. Every
// parameter may be passed by position or keyword; those from the first with a
// default on may be left out (null then), and `*args, **kwargs` collect the
// arguments no parameter takes.
struct Parameters {
    std::size_t count = 0;     // named parameters
    std::size_t required = 0;  // the first ones, without a default
    bool rest = false;         // *args, **kwargs
};

// The parameters between the parentheses of a def line.
constexpr std::string_view parameter_list(std::string_view def) {
    std::size_t open = def.find('(');
    return def.substr(open + 1, def.find(')') - open - 1);
}

// The first item of a parameter list, taken off it, without the blanks
// around it; empty once the list is.
constexpr std::string_view next_item(std::string_view& list) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    return item;
}

constexpr Parameters parameters_of(std::string_view def) {
    Parameters parameters;
    std::string_view list = parameter_list(def);
    for (std::string_view item = next_item(list); !item.empty(); item = next_item(list)) {
        if (item.front() == '*') {
            parameters.rest = true;
        } else {
            bool required = item.find('=') == std::string_view::npos && parameters.required == parameters.count;
            ++parameters.count;
            if (required) ++parameters.required;
        }
    }
    return parameters;
}

// A def line as the interpreter is shown it and as calls are bound to it.
class Signature {
public:
    explicit Signature(std::string_view def);

    const char* name() const { return name_.c_str(); }
    // The def line alone, e.g. "result(available)".
    const std::string& line() const { return line_; }
    // The PyMethodDef docstring: the def line as the text signature, then the docstring.
    const char* doc() const { return doc_.c_str(); }

    std::vector<std::string> parameters;
    Parameters counts;

private:
    std::string name_, line_, doc_;
};

// --- calls of a function -------------------------------------------------------

// What `*args, **kwargs` collect.
struct Rest {
    py::tuple args;
    py::dict kwargs;
};

// What a function's body receives besides its arguments.
//
// An error leaving the body gets a frame for the function in its traceback
// once the arguments are bound, as a def's frame exists only from then on: an
// error in binding them must come without one, because PyQt takes a TypeError
// without a frame for a slot that wants fewer arguments and calls it again
// with fewer.
class Call {
public:
    Call(const Signature& signature, PyObject* self, PyObject* defining_class, PyObject* const* args,
         size_t nargsf, PyObject* kwnames);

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
    // The line the frame shows for an error from here on: the step being made.
    void at(int line) const { line_ = line; }
    // The running function's qualified name, as a def's __qualname__:
    // Class.method, or for a closure the name of the function that made it
    // followed by .<locals>. and its own.
    py::str qualname() const;

    // For the functions' entry (below): binds the arguments to the def's
    // parameters, the way a def binds them, and enters the function's frame.
    void bind(py::handle* out, Rest* rest) const;
    // A closure's captured values, in the order of its struct.
    void captured(size_t count, py::handle* out) const;
    bool entered() const { return entered_; }
    int line() const { return line_; }

private:
    [[noreturn]] void raise_as_def() const;

    const Signature& signature_;
    py::handle self_;
    py::handle module_;
    ModuleState* state_;
    PyObject* const* args_;
    Py_ssize_t nargs_;
    PyObject* kwnames_;
    mutable bool entered_ = false;
    mutable int line_ = 0;
};

// A value a closure captured: a member of its struct, given when it is made.
struct Captured : py::handle {
    Captured(py::handle value) : py::handle(value) {}
};

namespace detail {

template <class Run>
struct Arity;
template <class F, class... Args>
struct Arity<py::object (F::*)(const Call&, Args...) const> {
    static constexpr std::size_t value = sizeof...(Args);
};

// Whether F{v_1, ..., v_N} names N captured values.
template <class F, std::size_t... I>
constexpr auto takes(std::index_sequence<I...>) -> decltype(F{((void)I, std::declval<py::handle>())...}, true) {
    return true;
}
template <class F>
constexpr bool takes(...) {
    return false;
}
// The members of F: the values it captures (none for a method). Each must be
// given, so F{v_1, ..., v_N} is well-formed for that N alone.
template <class F, std::size_t N = 0>
constexpr std::size_t captured_count() {
    if constexpr (takes<F>(std::make_index_sequence<N>())) {
        return N;
    } else {
        static_assert(N < 16, "a closure's members are Captured values");
        return captured_count<F, N + 1>();
    }
}

template <class F>
const Signature& signature_of() {
    static const Signature signature(F::def);
    return signature;
}

template <class F, std::size_t... C, std::size_t... A>
py::object invoke(const Call& fn, std::index_sequence<C...>, std::index_sequence<A...>) {
    constexpr Parameters parameters = parameters_of(F::def);
    static_assert(Arity<decltype(&F::run)>::value == parameters.count + parameters.rest,
                  "run takes the def's parameters, and the Rest of *args, **kwargs last");
    std::array<py::handle, sizeof...(C)> captured;
    fn.captured(sizeof...(C), captured.data());
    std::array<py::handle, parameters.count> bound;
    if constexpr (parameters.rest) {
        Rest rest;
        fn.bind(bound.data(), &rest);
        return F{captured[C]...}.run(fn, bound[A]..., rest);
    } else {
        fn.bind(bound.data(), nullptr);
        return F{captured[C]...}.run(fn, bound[A]...);
    }
}

template <class F>
py::object invoke(const Call& fn) {
    return invoke<F>(fn, std::make_index_sequence<captured_count<F>()>(),
                     std::make_index_sequence<parameters_of(F::def).count>());
}

using Invoke = py::object (*)(const Call& fn);

PyObject* run_function(const Signature& signature, Invoke invoke, PyObject* self, PyTypeObject* defining_class,
                       PyObject* const* args, size_t nargsf, PyObject* kwnames);

template <class F>
PyObject* entry(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, size_t nargsf,
                PyObject* kwnames) {
    return run_function(signature_of<F>(), &invoke<F>, self, defining_class, args, nargsf, kwnames);
}

py::object make_closure(const Call& maker, PyMethodDef* def, std::initializer_list<py::handle> captured);

}  // namespace detail

// The method F of a class (see `make_class`).
template <class F>
PyMethodDef method() {
    const Signature& signature = detail::signature_of<F>();
    return PyMethodDef{signature.name(),
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::entry<F>)),
                       METH_METHOD | METH_FASTCALL | METH_KEYWORDS, signature.doc()};
}

namespace detail {

// The one PyMethodDef of the closure F, which its functions keep.
template <class F>
PyMethodDef* closure_def() {
    static PyMethodDef def = method<F>();
    return &def;
}

}  // namespace detail

// The closure F made anew, like a Python local function: it holds `captured`,
// the values of F's members in their order, where the cycle collector sees them.
template <class F, class... Values>
py::object closure(const Call& maker, const Values&... captured) {
    static_assert(sizeof...(Values) == detail::captured_count<F>(), "a closure is given each value it captures");
    return detail::make_closure(maker, detail::closure_def<F>(), {py::handle(captured)...});
}

// --- classes --------------------------------------------------------------------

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
