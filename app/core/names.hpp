// The Python strings a module passes to Python (attribute names, keys, texts),
// made once per module and reused by every later call.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>
#include <unordered_map>

namespace app {

namespace py = pybind11;

class Strings {
public:
    Strings() = default;
    Strings(const Strings&) = delete;
    Strings& operator=(const Strings&) = delete;
    ~Strings();

    // The interned string of `text`, borrowed; made on first use. Found by
    // its content, so any text may be passed.
    py::handle operator()(std::string_view text) {
        auto found = made_.find(text);
        return found != made_.end() ? py::handle(found->second) : make(text);
    }

private:
    py::handle make(std::string_view text);

    // Keyed by the string's own UTF-8 text, which lives as long as the string.
    std::unordered_map<std::string_view, PyObject*> made_;
};

}  // namespace app
