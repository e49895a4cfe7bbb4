// Start-up shared by the package's extension modules.
//
// Every module is built the same way: multi-phase initialisation whose exec slot
// sets the module attributes and runs the module's statements in order; a
// statement that raises takes the module out of sys.modules again and fails the
// import with that exception.
#pragma once

#include "core/names.hpp"

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

namespace app {

namespace py = pybind11;

// What a module keeps for its own use beyond the shared state (see
// set_extension); it lives as long as the module.
class ModuleExtension {
public:
    virtual ~ModuleExtension() = default;
};

// What each module keeps in its module state.
struct ModuleState {
    // The type of the callables that methods and closures are handed out as,
    // made by functions.cpp on first use; released with the module.
    PyObject* function_type;
    Strings* strings;
    ModuleExtension* extension;
};

ModuleState& state_of(PyObject* module);
inline Strings& strings_of(py::handle module) { return *state_of(module.ptr()).strings; }

// Gives the module its extension, once, from its body.
void set_extension(py::module_ module, std::unique_ptr<ModuleExtension> extension);

// Runs the module's statements in order; reports failure by throwing.
using ModuleBody = void (*)(py::module_ module);

int exec_module(PyObject* module, const char* doc, ModuleBody body);
PyModuleDef module_def(const char* name, PyModuleDef_Slot* slots);

}  // namespace app

// The modules run in the main interpreter only: pybind11 keeps one state for
// the process.
#if PY_VERSION_HEX >= 0x030C0000
#define APP_MAIN_INTERPRETER_ONLY {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#else
#define APP_MAIN_INTERPRETER_ONLY  // exec_module checks it
#endif

// Defines PyInit_<NAME>, the module's one exported symbol. DOC is the module's
// docstring or nullptr; BODY runs its statements.
#define APP_MODULE(NAME, DOC, BODY)                                                                   \
    static int app_exec_##NAME(PyObject* module) { return ::app::exec_module(module, DOC, BODY); } \
    static PyModuleDef_Slot app_slots_##NAME[] = {                                                   \
        APP_MAIN_INTERPRETER_ONLY{Py_mod_exec, reinterpret_cast<void*>(&app_exec_##NAME)}, {0, nullptr}}; \
    static PyModuleDef app_def_##NAME = ::app::module_def(#NAME, app_slots_##NAME);                  \
    PyMODINIT_FUNC PyInit_##NAME() { return PyModuleDef_Init(&app_def_##NAME); }
