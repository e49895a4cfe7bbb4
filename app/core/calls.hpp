// Attribute reads and calls into Python, made the way the interpreter's own
// instructions make them: calls through the vectorcall protocol, with the
// arguments passed as they are (no tuple, no temporaries but the numbers made
// for the call). Every module reads, sets and calls through these, with names
// from its Strings.
//
// C++ evaluates the arguments of a call in no set order, and all of them
// before `call_method` looks its method up. Where reading a callee or making
// an argument can fail or act, each is read into a local first, in the order
// the statement reads them: `object.name(make())` is
// `py::object name = attr(object, s("name")); call(name, make());`.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>

namespace app {

namespace py = pybind11;

inline py::object result_of(PyObject* result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// object.name
inline py::object attr(py::handle object, py::handle name) {
    return result_of(PyObject_GetAttr(object.ptr(), name.ptr()));
}

// object.name = value
inline void set_attr(py::handle object, py::handle name, py::handle value) {
    if (PyObject_SetAttr(object.ptr(), name.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// `import name` of a top-level module, as the import statement finds it.
inline py::object imported(py::handle name) { return result_of(PyImport_Import(name.ptr())); }

// A keyword argument of `call`: name=value, after the positional ones.
struct Keyword {
    py::handle name;
    py::object value;
};
inline Keyword keyword(py::handle name, py::handle value) {
    return {name, py::reinterpret_borrow<py::object>(value)};
}

// One argument of a call: an object passed as it is, or a number or a flag
// made into one for the call.
class Argument {
public:
    Argument(py::handle value) : ptr_(value.ptr()) {}
    // Without it a pointer would pass as a flag.
    Argument(PyObject* value) : ptr_(value) {}
    Argument(bool flag) : ptr_(flag ? Py_True : Py_False) {}
    Argument(int number) : Argument(static_cast<long>(number)) {}
    Argument(long number) : owned_(PyLong_FromLong(number)) { ptr_ = made(owned_); }
    Argument(std::size_t number) : owned_(PyLong_FromSize_t(number)) { ptr_ = made(owned_); }
    Argument(double number) : owned_(PyFloat_FromDouble(number)) { ptr_ = made(owned_); }
    Argument(const Keyword& keyword) : ptr_(keyword.value.ptr()) {}
    ~Argument() { Py_XDECREF(owned_); }
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;

    PyObject* ptr() const { return ptr_; }

private:
    static PyObject* made(PyObject* number) {
        if (!number) throw py::error_already_set();
        return number;
    }

    PyObject* ptr_ = nullptr;
    PyObject* owned_ = nullptr;
};

namespace detail {

template <class... Args>
constexpr bool keywords_last() {
    constexpr bool is_keyword[] = {std::is_same_v<Args, Keyword>..., false};
    for (std::size_t i = 1; i < sizeof...(Args); ++i)
        if (is_keyword[i - 1] && !is_keyword[i]) return false;
    return true;
}

// The names of the keyword arguments among `args`, in order; null for none.
template <class... Args>
py::object keyword_names(const Args&... args) {
    constexpr std::size_t count = (std::size_t(std::is_same_v<Args, Keyword>) + ... + 0);
    if constexpr (count == 0) {
        return py::object();
    } else {
        py::object names = result_of(PyTuple_New(count));
        Py_ssize_t i = 0;
        auto add = [&](const auto& arg) {
            if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, Keyword>)
                PyTuple_SET_ITEM(names.ptr(), i++, arg.name.inc_ref().ptr());
        };
        (add(args), ...);
        return names;
    }
}

}  // namespace detail

// callable(args...), keyword(...) arguments last
template <class... Args>
py::object call(py::handle callable, const Args&... args) {
    static_assert(detail::keywords_last<Args...>(), "keyword arguments come after the positional ones");
    constexpr std::size_t n = sizeof...(Args);
    constexpr std::size_t keywords = (std::size_t(std::is_same_v<Args, Keyword>) + ... + 0);
    py::object names = detail::keyword_names(args...);
    const Argument held[n + 1] = {Argument(args)..., Argument(py::handle())};
    // Slot 0 is the callee's to use (PY_VECTORCALL_ARGUMENTS_OFFSET).
    PyObject* stack[n + 1];
    for (std::size_t i = 0; i < n; ++i) stack[i + 1] = held[i].ptr();
    return result_of(PyObject_Vectorcall(callable.ptr(), stack + 1, (n - keywords) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         names.ptr()));
}

// callable(*args, **kwargs)
inline py::object call_unpacked(py::handle callable, py::handle args, py::handle kwargs) {
    return result_of(PyObject_Call(callable.ptr(), args.ptr(), kwargs.ptr()));
}

// object.name(args...), the method looked up after the arguments are made.
template <class... Args>
py::object call_method(py::handle object, py::handle name, const Args&... args) {
    static_assert(!(std::is_same_v<Args, Keyword> || ...), "keyword arguments go through call");
    constexpr std::size_t n = sizeof...(Args);
    const Argument held[n + 1] = {Argument(args)..., Argument(py::handle())};
    // Slot 0 is the callee's to use (PY_VECTORCALL_ARGUMENTS_OFFSET), slot 1 the object.
    PyObject* stack[n + 2];
    stack[1] = object.ptr();
    for (std::size_t i = 0; i < n; ++i) stack[i + 2] = held[i].ptr();
    return result_of(
        PyObject_VectorcallMethod(name.ptr(), stack + 1, (n + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

}  // namespace app
