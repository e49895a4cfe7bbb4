/*
 * Makes an interned Python string for each new text and owns one reference per entry until the
 * table is destroyed.
 */
#include "core/names.hpp"

namespace app {

Strings::~Strings() {
    for (auto& entry : made_) Py_DECREF(entry.second);
}

py::handle Strings::make(std::string_view text) {
    PyObject* made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (!made) throw py::error_already_set();
    PyUnicode_InternInPlace(&made);
    Py_ssize_t size = 0;
    // Read only after interning, which may swap in an equal existing string; the key must view
    // that string's buffer, not the caller's text.
    const char* own = PyUnicode_AsUTF8AndSize(made, &size);
    if (!own) {
        Py_DECREF(made);
        throw py::error_already_set();
    }
    // Drops the reference if emplace throws; after success, release() leaves it to the table.
    auto held = py::reinterpret_steal<py::object>(made);
    made_.emplace(std::string_view(own, static_cast<std::size_t>(size)), made);
    return held.release();
}

}  // namespace app
