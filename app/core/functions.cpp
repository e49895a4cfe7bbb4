#include "core/functions.hpp"

#include "core/calls.hpp"
#include "core/imports.hpp"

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

// The arguments go on untouched, including the offset flag in nargsf, so a bound call reaches the
// builtin function with the instance as args[0].
PyObject* plain_call(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(as_plain(self)->function, args, nargsf, kwnames);
}

// Reading through the class gives the callable itself; reading through an instance gives a bound
// method that puts the instance before the other arguments.
PyObject* plain_get(PyObject* self, PyObject* instance, PyObject*) {
    if (!instance || instance == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, instance);
}

PyObject* plain_getattro(PyObject* self, PyObject* name) {
    // The type's own __module__ would hide the function's.
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__module__") == 0)
        return PyObject_GetAttr(as_plain(self)->function, name);
    // The members and the type's attributes win. Only an AttributeError leads on to the wrapped
    // function; any other error is passed to the caller as it is.
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    PyErr_Clear();
    return PyObject_GetAttr(as_plain(self)->function, name);
}

PyObject* plain_repr(PyObject* self) {
    // Looked up as an attribute, not read from the field, because the field is null for methods.
    PyObject* qualname = PyObject_GetAttrString(self, "__qualname__");
    if (!qualname) return nullptr;
    PyObject* repr = PyUnicode_FromFormat("<function %S at %p>", qualname, self);
    Py_DECREF(qualname);
    return repr;
}

// Reports every owned reference, the heap type included, so that the collector can see cycles such
// as class, plain callable, builtin function and back to the class.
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
// Instantiation from Python is disallowed because such an object would have no function to call;
// plain_function_of is the one place here that fills the fields.
PyType_Spec plain_spec = {"app.function", sizeof(PlainFunction), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                              Py_TPFLAGS_DISALLOW_INSTANTIATION,
                          plain_slots};

// The module's type of plain functions, made on first use.
PyTypeObject* function_type(PyObject* module) {
    ModuleState& state = state_of(module);
    if (!state.function_type) {
        state.function_type = PyType_FromModuleAndSpec(module, &plain_spec, nullptr);
        if (!state.function_type) throw py::error_already_set();
    }
    return reinterpret_cast<PyTypeObject*>(state.function_type);
}

py::object plain_function_of(PyObject* module, py::object function, py::object doc,
                             py::object qualname = py::object()) {
    auto* made = PyObject_GC_New(PlainFunction, function_type(module));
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
    // For "f(x)\n--\n\nAdds." the marker is found at the closing bracket and its 6 characters are
    // skipped (sizeof counts the terminating zero, hence the minus 1), leaving "Adds.".
    const char* text = def.ml_doc;
    if (!text) return py::none();
    static const char end_of_signature[] = ")\n--\n\n";
    if (const char* end = std::strstr(text, end_of_signature)) text = end + sizeof end_of_signature - 1;
    if (!*text) return py::none();
    return py::str(text);
}

// A def's __module__: the module's __name__ when it runs, None without one.
PyObject* module_name(PyObject* module) {
    // Both results are borrowed references; PyCMethod_New takes its own.
    PyObject* name = PyDict_GetItemString(PyModule_GetDict(module), "__name__");
    return name ? name : Py_None;
}

// The builtin function of `def`, bound to `self`, as a def's __module__ names the module.
py::object builtin_function(PyObject* module, PyMethodDef* def, py::handle self) {
    return result_of(PyCMethod_New(def, self.ptr(), module_name(module), function_type(module)));
}

}  // namespace

Signature::Signature(std::string_view def) : counts(parameters_of(def)) {
    std::size_t end = def.find(')') + 1;
    name_ = std::string(def.substr(0, def.find('(')));
    line_ = std::string(def.substr(0, end));
    doc_ = line_ + "\n--\n\n" + std::string(def.substr(end));
    std::string_view list = parameter_list(def);
    for (std::string_view item = next_item(list); !item.empty(); item = next_item(list))
        if (item.front() != '*') parameters.emplace_back(item.substr(0, item.find('=')));
}

Call::Call(const Signature& signature, PyObject* self, PyObject* defining_class, PyObject* const* args,
           size_t nargsf, PyObject* kwnames)
    : signature_(signature), self_(self), args_(args), nargs_(PyVectorcall_NARGS(nargsf)), kwnames_(kwnames) {
    PyObject* module = PyType_GetModule(reinterpret_cast<PyTypeObject*>(defining_class));
    if (!module) throw py::error_already_set();
    module_ = module;
    state_ = &state_of(module);
}

void Call::bind(py::handle* out, Rest* rest) const {
    const std::vector<std::string>& params = signature_.parameters;
    size_t count = params.size();
    size_t positional = static_cast<size_t>(nargs_);
    if (positional > count && !rest) raise_as_def();
    for (size_t i = 0; i < positional && i < count; ++i) out[i] = args_[i];
    if (rest && positional > count) {
        rest->args = py::tuple(positional - count);
        for (size_t i = count; i < positional; ++i) rest->args[i - count] = args_[i];
    }
    Py_ssize_t nkw = kwnames_ ? PyTuple_GET_SIZE(kwnames_) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames_, k);
        size_t slot = count;
        for (size_t p = 0; p < count; ++p)
            if (PyUnicode_CompareWithASCIIString(key, params[p].c_str()) == 0) slot = p;
        if (slot < count && !out[slot]) {
            out[slot] = args_[nargs_ + k];
        } else if (slot == count && rest) {
            rest->kwargs[key] = args_[nargs_ + k];
        } else {
            raise_as_def();
        }
    }
    for (size_t p = 0; p < signature_.counts.required; ++p)
        if (!out[p]) raise_as_def();
    entered_ = true;
}

// The arguments do not fit: a def of the same line, called with them, raises
// the error the running interpreter gives for them.
void Call::raise_as_def() const {
    py::str qualified = qualname();
    py::object function = run_statements("def " + signature_.line() + ":\n    pass\n")[signature_.name()];
    set_attr(function, strings()("__qualname__"), qualified);
    PyObject* result = PyObject_Vectorcall(function.ptr(), args_, static_cast<size_t>(nargs_), kwnames_);
    if (!result) throw py::error_already_set();
    Py_DECREF(result);
    throw py::type_error(std::string(qualified) + "() got arguments it cannot bind");
}

py::str Call::qualname() const {
    if (PyTuple_Check(self_.ptr()) && PyTuple_GET_SIZE(self_.ptr()) > 0)
        return py::reinterpret_borrow<py::str>(PyTuple_GET_ITEM(self_.ptr(), 0));
    auto class_name =
        py::reinterpret_steal<py::object>(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(method_class().ptr())));
    if (!class_name) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(
        result_of(PyUnicode_FromFormat("%U.%s", class_name.ptr(), signature_.name())).release());
}

py::handle Call::method_class() const {
    if (!PyType_Check(self_.ptr())) throw py::type_error("a method's function must belong to its class");
    return self_;
}

void Call::captured(size_t count, py::handle* out) const {
    if (count == 0) return;
    PyObject* values = self_.ptr();
    // Slot 0 holds the closure's qualified name.
    if (!PyTuple_Check(values) || static_cast<size_t>(PyTuple_GET_SIZE(values)) != count + 1) {
        PyErr_Format(PyExc_SystemError, "a closure expects %zu captured values, it holds %R", count, values);
        throw py::error_already_set();
    }
    for (size_t i = 0; i < count; ++i) out[i] = PyTuple_GET_ITEM(values, i + 1);
}

namespace detail {

PyObject* run_function(const Signature& signature, Invoke invoke, PyObject* self, PyTypeObject* defining_class,
                       PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* module = nullptr;
    bool entered = false;
    int line = 0;
    PyObject* result = guarded([&] {
        Call call(signature, self, reinterpret_cast<PyObject*>(defining_class), args, nargsf, kwnames);
        module = call.module().ptr();
        try {
            return invoke(call);
        } catch (...) {
            entered = call.entered();
            line = call.line();
            throw;
        }
    });
    if (!result && entered) add_frame(module, signature.name(), line);
    return result;
}

py::object make_closure(const Call& maker, PyMethodDef* def, std::initializer_list<py::handle> captured) {
    auto qualified = result_of(PyUnicode_FromFormat("%U.<locals>.%s", maker.qualname().ptr(), def->ml_name));
    py::tuple self(captured.size() + 1);
    PyTuple_SET_ITEM(self.ptr(), 0, qualified.inc_ref().ptr());
    Py_ssize_t i = 1;
    for (py::handle value : captured) PyTuple_SET_ITEM(self.ptr(), i++, value.inc_ref().ptr());
    PyObject* module = maker.module().ptr();
    // PyQt keeps a builtin function bound to a tuple where the collector cannot
    // see it, so a connected closure would keep its window alive for good; a
    // plain callable it keeps where the collector sees it.
    return plain_function_of(module, builtin_function(module, def, self), py::none(), qualified);
}

}  // namespace detail

py::object make_class(py::module_ module, py::handle metaclass, const char* name, py::tuple bases,
                      py::dict namespace_, PyMethodDef* methods, size_t count) {
    Strings& s = strings_of(module);
    py::dict ns;
    ns[s("__module__")] = attr(module, s("__name__"));
    ns[s("__qualname__")] = s(name);
    for (auto item : namespace_) ns[item.first] = item.second;
    py::object cls = call(metaclass, s(name), bases, ns);
    // The class is the functions' self, which gives them the qualified name
    // Class.method; the plain function around each binds it to instances like
    // a def and shows its docstring.
    for (size_t i = 0; i < count; ++i) {
        py::object function = builtin_function(module.ptr(), &methods[i], cls);
        set_attr(cls, s(methods[i].ml_name), plain_function_of(module.ptr(), function, docstring_of(methods[i])));
    }
    return cls;
}

}  // namespace app
