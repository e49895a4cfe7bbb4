#include "core/functions.hpp"

#include "core/calls.hpp"
#include "core/imports.hpp"

#include <frameobject.h>
#include <structmember.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace app {

namespace {

// A plain callable around a builtin function: called like it, bound to
// instances like a def, its __doc__ and __qualname__ its own (a method's
// qualified name is the function's) and every other attribute the function's.
struct PlainFunction {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* function;
    PyObject* doc;
    PyObject* qualname;
    // Weak references to it, as a def takes them.
    PyObject* weakrefs;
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

PyObject* plain_repr(PyObject* self) {
    PyObject* qualname = PyObject_GetAttrString(self, "__qualname__");
    if (!qualname) return nullptr;
    PyObject* repr = PyUnicode_FromFormat("<function %S at %p>", qualname, self);
    Py_DECREF(qualname);
    return repr;
}

int plain_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_plain(self)->function);
    Py_VISIT(as_plain(self)->doc);
    Py_VISIT(as_plain(self)->qualname);
    return 0;
}

int plain_clear(PyObject* self) {
    Py_CLEAR(as_plain(self)->function);
    Py_CLEAR(as_plain(self)->doc);
    Py_CLEAR(as_plain(self)->qualname);
    return 0;
}

void plain_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_plain(self)->weakrefs) PyObject_ClearWeakRefs(self);
    plain_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyMemberDef plain_members[] = {
    {"__doc__", T_OBJECT, offsetof(PlainFunction, doc), READONLY, nullptr},
    {"__qualname__", T_OBJECT_EX, offsetof(PlainFunction, qualname), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(PlainFunction, vectorcall), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(PlainFunction, weakrefs), READONLY, nullptr},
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

py::object plain_function_of(PyObject* module, py::object function, py::object doc,
                             py::object qualname = py::object()) {
    auto type = reinterpret_cast<PyTypeObject*>(state_of(module).function_type);
    auto* made = PyObject_GC_New(PlainFunction, type);
    if (!made) throw py::error_already_set();
    made->vectorcall = &plain_call;
    made->function = function.release().ptr();
    made->doc = doc.release().ptr();
    made->qualname = qualname.release().ptr();
    made->weakrefs = nullptr;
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

// A def's __module__: the module's __name__ when it runs, None without one.
PyObject* module_name(PyObject* module) {
    PyObject* name = PyDict_GetItemString(PyModule_GetDict(module), "__name__");
    return name ? name : Py_None;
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
    module_ = module;
    state_ = &state_of(module);
}

void Call::bind_into(const char* name, const char* const* params, size_t count, size_t required, Rest* rest,
                     py::handle* out) const {
    size_t positional = static_cast<size_t>(nargs);
    if (positional > count && !rest) raise_as_def(name, params, count, required, false);
    for (size_t i = 0; i < positional && i < count; ++i) out[i] = args[i];
    if (rest && positional > count) {
        rest->args = py::tuple(positional - count);
        for (size_t i = count; i < positional; ++i) rest->args[i - count] = args[i];
    }
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        size_t slot = count;
        for (size_t p = 0; p < count; ++p)
            if (PyUnicode_CompareWithASCIIString(key, params[p]) == 0) slot = p;
        if (slot < count && !out[slot]) {
            out[slot] = args[nargs + k];
        } else if (slot == count && rest) {
            rest->kwargs[key] = args[nargs + k];
        } else {
            raise_as_def(name, params, count, required, rest != nullptr);
        }
    }
    for (size_t p = 0; p < required; ++p)
        if (!out[p]) raise_as_def(name, params, count, required, rest != nullptr);
}

// The arguments do not fit: a def of the same parameters and name, called
// with them, raises the error the running interpreter gives for them.
void Call::raise_as_def(const char* name, const char* const* params, size_t count, size_t required,
                        bool open) const {
    std::string source = std::string("def ") + name + "(";
    for (size_t p = 0; p < count; ++p)
        source += std::string(p ? ", " : "") + params[p] + (p < required ? "" : "=None");
    source += open ? (count ? ", *args, **kwargs" : "*args, **kwargs") : "";
    source += "):\n    pass\n";
    py::str qualified = qualname_of(name);
    py::object function = run_statements(source)[name];
    function.attr("__qualname__") = qualified;
    PyObject* result = PyObject_Vectorcall(function.ptr(), args, static_cast<size_t>(nargs), kwnames);
    if (!result) throw py::error_already_set();
    Py_DECREF(result);
    throw py::type_error(std::string(qualified) + "() got arguments it cannot bind");
}

py::str Call::qualname() const { return qualname_of(frame_ ? frame_ : "?"); }

py::str Call::qualname_of(const char* name) const {
    if (PyTuple_Check(self_.ptr()) && PyTuple_GET_SIZE(self_.ptr()) > 0)
        return py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(self_.ptr(), 0));
    auto class_name =
        py::reinterpret_steal<py::object>(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(method_class().ptr())));
    if (!class_name) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(result_of(PyUnicode_FromFormat("%U.%s", class_name.ptr(), name)).release());
}

py::handle Call::method_class() const {
    if (!PyType_Check(self_.ptr())) throw py::type_error("a method's function must belong to its class");
    return self_;
}

void Call::captured_into(size_t count, py::handle* out) const {
    PyObject* values = self_.ptr();
    // Slot 0 holds the closure's qualified name.
    if (!PyTuple_Check(values) || static_cast<size_t>(PyTuple_GET_SIZE(values)) != count + 1) {
        PyErr_Format(PyExc_SystemError, "a closure expects %zu captured values, it holds %R", count, values);
        throw py::error_already_set();
    }
    for (size_t i = 0; i < count; ++i) out[i] = PyTuple_GET_ITEM(values, i + 1);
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

py::object make_closure(const Call& maker, PyMethodDef* def, std::initializer_list<py::handle> captured) {
    auto qualified = result_of(PyUnicode_FromFormat("%U.<locals>.%s", maker.qualname().ptr(), def->ml_name));
    py::tuple self(captured.size() + 1);
    PyTuple_SET_ITEM(self.ptr(), 0, qualified.inc_ref().ptr());
    Py_ssize_t i = 1;
    for (py::handle value : captured) PyTuple_SET_ITEM(self.ptr(), i++, value.inc_ref().ptr());
    PyObject* module = maker.module().ptr();
    auto function = py::reinterpret_steal<py::object>(PyCMethod_New(
        def, self.ptr(), module_name(module), reinterpret_cast<PyTypeObject*>(state_of(module).function_type)));
    if (!function) throw py::error_already_set();
    // PyQt keeps a builtin function bound to a tuple where the collector cannot
    // see it, so a connected closure would keep its window alive for good; a
    // plain callable it keeps where the collector sees it.
    return plain_function_of(module, function, py::none(), qualified);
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
            PyCMethod_New(&methods[i], cls.ptr(), module_name(module.ptr()),
                          reinterpret_cast<PyTypeObject*>(state.function_type)));
        if (!function) throw py::error_already_set();
        py::object doc = docstring_of(methods[i]);
        cls.attr(methods[i].ml_name) = plain_function_of(module.ptr(), function, doc);
    }
    return cls;
}

}  // namespace app
