// The statements of a module body that read globals and import: each reads
// and binds what the interpreter's own statement does.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

namespace app {

namespace py = pybind11;

// `name` as a global of the module reads it: the module's namespace, then the
// built-ins; NameError when neither has it.
py::object load_global(py::module_ module, py::handle name);

// `from <package> import <names...>`, through builtins.__import__ like the
// interpreter's own statement, binding each name in the module.
void import_from(py::module_ module, const char* package, std::initializer_list<const char*> names);

// `from <name> import *`: the names of __all__, or else every public name.
void import_star(py::module_ module, const char* name);

// `import <name>` of a top-level module, bound under its name.
void import_module(py::module_ module, const char* name);

// Python statements run in a namespace of their own (with the built-ins), which
// is returned: where the interpreter's own statement is the one to ask.
py::dict run_statements(const std::string& source);

}  // namespace app
