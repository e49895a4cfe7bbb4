#include "core/errors.hpp"

#include <cxxabi.h>
#include <frameobject.h>

#include <new>
#include <string>

namespace app {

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

void add_frame(PyObject* module, const char* function, int line) {
    PendingError failure;
    // The module's file as a def's frame names it; a module whose __file__
    // is gone or is no text is named by its definition's name instead.
    std::string file;
    PyObject* globals = PyModule_GetDict(module);
    PyObject* found = globals ? PyDict_GetItemString(globals, "__file__") : nullptr;
    const char* text = found && PyUnicode_Check(found) ? PyUnicode_AsUTF8(found) : nullptr;
    if (text) {
        file = text;
    } else {
        PyModuleDef* def = PyModule_GetDef(module);
        file = std::string("<") + (def ? def->m_name : "unknown") + ">";
    }
    PyErr_Clear();
    // The frame of an empty code object that starts at the line: what the
    // traceback shows of it is the function, the file and that line.
    PyCodeObject* code = PyCode_NewEmpty(file.c_str(), function, line);
    PyFrameObject* frame = code ? PyFrame_New(PyThreadState_Get(), code, globals, nullptr) : nullptr;
    Py_XDECREF(code);
    PyErr_Clear();
    failure.restore();
    if (frame) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

}  // namespace app
