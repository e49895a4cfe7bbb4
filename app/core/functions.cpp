#include "core/functions.hpp"

#include <frameobject.h>
#include <structmember.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace app {

namespace {

// A plain callable around a builtin function: called like it, bound to
// instances like a def, its __doc__ its own and every other attribute the
// function's.
struct PlainFunction {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* function;
    PyObject* doc;
};

PlainFunction* as_plain(PyObject* self) { return reinterpret_cast<PlainFunction*>(self); }

PyObject* plain_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(as_plain(self)->function, args, nargsf, kwnames);
}

PyObject* plain_get(PyObject* self, PyObject* instance, PyObject*) {
    if (!instance || instance == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, instance);
}

PyObject* plain_getattro(PyObject* self, PyObject* name) {
    // The type's own __module__ would hide the function's.
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__module__") == 0)
        return PyObject_GetAttr(as_plain(self)->function, name);
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return PyObject_GetAttr(as_plain(self)->function, name);
}

PyObject* plain_repr(PyObject* self) { return PyObject_Repr(as_plain(self)->function); }

int plain_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_plain(self)->function);
    Py_VISIT(as_plain(self)->doc);
    return 0;
}

int plain_clear(PyObject* self) {
    Py_CLEAR(as_plain(self)->function);
    Py_CLEAR(as_plain(self)->doc);
    return 0;
}

void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    plain_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyMemberDef plain_members[] = {
    {"__doc__", T_OBJECT, offsetof(PlainFunction, doc), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(PlainFunction, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot plain_slots[] = {{Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
                             {Py_tp_descr_get, reinterpret_cast<void*>(&plain_get)},
                             {Py_tp_getattro, reinterpret_cast<void*>(&plain_getattro)},
                             {Py_tp_repr, reinterpret_cast<void*>(&plain_repr)},
                             {Py_tp_traverse, reinterpret_cast<void*>(&plain_traverse)},
                             {Py_tp_clear, reinterpret_cast<void*>(&plain_clear)},
                             {Py_tp_dealloc, reinterpret_cast<void*>(&plain_dealloc)},
                             {Py_tp_members, plain_members},
                             {0, nullptr}};
PyType_Spec plain_spec = {"app.function", sizeof(PlainFunction), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                              Py_TPFLAGS_DISALLOW_INSTANTIATION,
                          plain_slots};

py::object plain_function_of(PyObject* module, py::object function, py::object doc) {
    auto type = reinterpret_cast<PyTypeObject*>(state_of(module).function_type);
    auto* made = PyObject_GC_New(PlainFunction, type);
    if (!made) throw py::error_already_set();
    made->vectorcall = &plain_call;
    made->function = function.release().ptr();
    made->doc = doc.release().ptr();
    PyObject_GC_Track(made);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(made));
}

// The docstring of a method's text: what follows the signature at its head,
// none when nothing does.
py::object docstring_of(const PyMethodDef& def) {
    const char* text = def.ml_doc;
    if (!text) return py::none();
    static const char end_of_signature[] = ")\n--\n\n";
    if (const char* end = std::strstr(text, end_of_signature)) text = end + sizeof end_of_signature - 1;
    if (!*text) return py::none();
    return py::str(text);
}

}  // namespace

PyObject* make_function_type(PyObject* module) {
    PyObject* type = PyType_FromModuleAndSpec(module, &plain_spec, nullptr);
    if (!type) throw py::error_already_set();
    return type;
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

Call::Call(PyObject* self, PyObject* defining_class, PyObject* const* args_, size_t nargsf, PyObject* kwnames_)
    : args(args_), nargs(PyVectorcall_NARGS(nargsf)), kwnames(kwnames_), self_(self) {
    PyObject* module = PyType_GetModule(reinterpret_cast<PyTypeObject*>(defining_class));
    if (!module) throw py::error_already_set();
    module_ = py::reinterpret_borrow<py::module_>(module);
    state_ = &state_of(module);
}

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": how a def lists missing parameters.
std::string listed(const std::vector<const char*>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) out += "and ";
        out += std::string("'") + names[i] + "'";
    }
    return out;
}

}  // namespace

// The messages are a def's: callers and PyQt tell binding errors by them.
void Call::bind_into(const char* name, const char* const* params, size_t count, py::handle* out) const {
    if (static_cast<size_t>(nargs) > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given", name, count,
                     count == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
        throw py::error_already_set();
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        size_t slot = count;
        for (size_t p = 0; p < count; ++p)
            if (PyUnicode_CompareWithASCIIString(key, params[p]) == 0) slot = p;
        // %S: a keyword is any text, one that no codec can write included.
        if (slot == count)
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", name, key);
        else if (out[slot])
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", name, params[slot]);
        if (PyErr_Occurred()) throw py::error_already_set();
        out[slot] = args[nargs + k];
    }
    std::vector<const char*> missing;
    for (size_t p = 0; p < count; ++p)
        if (!out[p]) missing.push_back(params[p]);
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", name, missing.size(),
                     missing.size() == 1 ? "" : "s", listed(missing).c_str());
        throw py::error_already_set();
    }
}

py::handle Call::method_class() const {
    if (!PyType_Check(self_.ptr())) throw py::type_error("a method's function must belong to its class");
    return self_;
}

void Call::captured_into(size_t count, py::handle* out) const {
    PyObject* values = self_.ptr();
    if (!PyTuple_Check(values) || static_cast<size_t>(PyTuple_GET_SIZE(values)) != count) {
        PyErr_Format(PyExc_SystemError, "a closure expects %zu captured values, it holds %R", count, values);
        throw py::error_already_set();
    }
    for (size_t i = 0; i < count; ++i) out[i] = PyTuple_GET_ITEM(values, i);
}

PyObject* run_method(MethodBody body, PyObject* self, PyTypeObject* defining_class, PyObject* const* args,
                     size_t nargsf, PyObject* kwnames) {
    PyObject* module = nullptr;
    const char* frame = nullptr;
    int line = 0;
    PyObject* result = guarded([&] {
        Call call(self, reinterpret_cast<PyObject*>(defining_class), args, nargsf, kwnames);
        module = call.module().ptr();
        try {
            return body(call);
        } catch (...) {
            frame = call.frame();
            line = call.line();
            throw;
        }
    });
    if (!result && frame) add_frame(module, frame, line);
    return result;
}

py::object make_closure(const Call& maker, PyMethodDef* def, py::tuple captured) {
    // PyQt keeps a builtin function bound to a tuple where the collector cannot
    // see it, so a connected closure would keep its window alive for good; a
    // plain callable it keeps where the collector sees it.
    return plain_function_of(maker.module().ptr(), make_function(maker, def, captured), py::none());
}

py::object make_function(const Call& maker, PyMethodDef* def, py::handle self) {
    py::module_ module = maker.module();
    auto function = py::reinterpret_steal<py::object>(
        PyCMethod_New(def, self.ptr(), module.attr("__name__").ptr(),
                      reinterpret_cast<PyTypeObject*>(state_of(module.ptr()).function_type)));
    if (!function) throw py::error_already_set();
    return function;
}

py::object make_class(py::module_ module, py::handle metaclass, const char* name, py::tuple bases,
                      py::dict namespace_, PyMethodDef* methods, size_t count) {
    ModuleState& state = state_of(module.ptr());
    py::dict ns;
    ns["__module__"] = module.attr("__name__");
    ns["__qualname__"] = name;
    for (auto item : namespace_) ns[item.first] = item.second;
    py::object cls = metaclass(name, bases, ns);
    // The class is the functions' self, which gives them the qualified name
    // Class.method; the plain function around each binds it to instances like
    // a def and shows its docstring.
    for (size_t i = 0; i < count; ++i) {
        auto function = py::reinterpret_steal<py::object>(
            PyCMethod_New(&methods[i], cls.ptr(), module.attr("__name__").ptr(),
                          reinterpret_cast<PyTypeObject*>(state.function_type)));
        if (!function) throw py::error_already_set();
        py::object doc = docstring_of(methods[i]);
        cls.attr(methods[i].ml_name) = plain_function_of(module.ptr(), function, doc);
    }
    return cls;
}

}  // namespace app
