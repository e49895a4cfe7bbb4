// A strict reader of stored literal text.
//
// The text holds one value built only from list displays, integer literals
// with an optional sign, string literals in single or double quotes with the
// interpreter's backslash escapes, and True and False. Between the parts it
// reads what the interpreter's tokenizer passes over: blanks, form feeds,
// comments, line breaks (\n, \r\n, \r) inside brackets and backslash
// continuations; before and after the value, lines of only those, the value's
// own line not indented (where a form feed or a continuation stands in a line's
// indentation, the interpreter's parser has the last word). The reader builds
// the value in one pass and evaluates nothing, so a text that names, calls or
// computes anything is refused instead of being run or partly accepted.
#pragma once

#include <pybind11/pybind11.h>

namespace app {

namespace py = pybind11;

// Reads `text`, a str whose blanks at both ends the caller has removed, and
// returns the value it holds. A text that the interpreter cannot parse raises
// the interpreter's own error for it (SyntaxError); a text that parses but
// uses anything beyond the literals above raises ValueError naming what was
// found and where. Lists nest at most 200 deep, as in the interpreter's parser.
py::object read_literal(py::handle text);

}  // namespace app
