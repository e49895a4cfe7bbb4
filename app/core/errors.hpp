// Errors across the line between C++ and Python: a C++ exception becomes the
// matching Python error, a pending error is put aside and raised again, and
// an error leaving a function gets the frame a def would have had.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace app {

namespace py = pybind11;

// Sets the Python error matching the C++ exception being handled; call from
// a catch block. A thread being ended (a forced unwind) is let through.
void set_error_from_current_exception();

// Calls f, turning a C++ exception into the matching Python error.
template <class F>
PyObject* guarded(F&& f) {
    try {
        return f().release().ptr();
    } catch (...) {
        set_error_from_current_exception();
    }
    return nullptr;
}

// The pending error's exception, normalised, taken out (null when none is
// pending); and an exception raised again, reference stolen. The
// interpreter's own calls for it from 3.12 on.
PyObject* take_raised_exception();
void set_raised_exception(PyObject* exception);

// The pending error, put aside while other calls are made and raised again by
// restore() (or released with it when never restored).
class PendingError {
public:
    PendingError() : value_(take_raised_exception()) {}
    ~PendingError() { Py_XDECREF(value_); }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;

    PyObject* value() const { return value_; }
    void restore() {
        if (value_) set_raised_exception(std::exchange(value_, nullptr));
    }

private:
    PyObject* value_;
};

// Adds a frame for `function` at `line` of the module's file to the traceback
// of the pending error: the frame a def would have had. Keeps the error as it
// is when the file cannot be named (`__file__` gone or no text).
void add_frame(PyObject* module, const char* function, int line);

}  // namespace app
