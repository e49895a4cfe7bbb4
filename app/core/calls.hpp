// Calls into Python the way the interpreter's own call instructions make them:
// through the vectorcall protocol, with the arguments passed as they are (no
// tuple, no temporaries but the numbers made for the call).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace app {

namespace py = pybind11;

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

inline py::object result_of(PyObject* result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// callable(args...)
template <class... Args>
py::object call(py::handle callable, const Args&... args) {
    constexpr std::size_t n = sizeof...(Args);
    const Argument held[n + 1] = {Argument(args)..., Argument(py::handle())};
    // Slot 0 is the callee's to use (PY_VECTORCALL_ARGUMENTS_OFFSET).
    PyObject* stack[n + 1];
    for (std::size_t i = 0; i < n; ++i) stack[i + 1] = held[i].ptr();
    return result_of(PyObject_Vectorcall(callable.ptr(), stack + 1, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// `object.name`, looked up for a call: what `object.name(...)` calls. The
// lookup comes first, as in the interpreter, so a missing method fails before
// the arguments are made.
class Method {
public:
    Method(py::handle object, py::handle name) : bound_(result_of(PyObject_GetAttr(object.ptr(), name.ptr()))) {}

    template <class... Args>
    py::object operator()(const Args&... args) const {
        return call(bound_, args...);
    }

private:
    py::object bound_;
};

// object.name(args...) for arguments already made; where making one could
// fail or act, look the method up first with Method, as the interpreter does.
template <class... Args>
py::object call_method(py::handle object, py::handle name, const Args&... args) {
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
