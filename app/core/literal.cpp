#include "core/literal.hpp"

#include <optional>
#include <string>
#include <utility>

namespace app {

namespace {

// The interpreter's tokenizer refuses the 201st open bracket, so deeper text
// is reported by its SyntaxError; the bound also keeps the reader's C stack small.
constexpr int kMaxDepth = 200;

// Where the text leaves the grammar; `cause` is an error of the interpreter's
// own string decoding, which the interpreter would have reported while parsing.
struct Refused {
    Py_ssize_t at;
    std::optional<py::error_already_set> cause = std::nullopt;
};

bool is_digit(Py_UCS4 c) { return c >= '0' && c <= '9'; }

bool is_word(Py_UCS4 c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_surrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

// Beyond every code point, so no character of the text is taken for it.
constexpr Py_UCS4 kEnd = 0x110000;

// Names may hold any character beyond ASCII; which ones the interpreter
// allows only matters once the text is refused anyway.
bool is_name(Py_UCS4 c) { return is_word(c) || (c >= 0x80 && c < kEnd); }

// Parsing only, never evaluating: raises the interpreter's own error for a
// text outside its syntax.
void parse(py::handle text) {
    py::module_::import("builtins").attr("compile")(text, "<unknown>", "eval", py::int_(PyCF_ONLY_AST));
}

// One reader per call; Char is the storage unit of the text's kind.
template <class Char>
class Reader {
public:
    Reader(py::handle text, const Char* data, Py_ssize_t size) : text_(text), data_(data), size_(size) {}

    py::object read() {
        leading();
        py::object value = item(0);
        trailing();
        if (ask_) parse(text_);
        return value;
    }

private:
    Py_UCS4 peek() const { return pos_ < size_ ? Py_UCS4(data_[pos_]) : kEnd; }

    // What the interpreter's tokenizer passes over between two tokens. Outside
    // brackets a line break or a comment would end the expression there.
    void skip(bool inside) {
        // A stored snapshot has single blanks between its parts and nothing else.
        while (pos_ < size_ && data_[pos_] == ' ') ++pos_;
        Py_UCS4 c = peek();
        if (c < ' ' || c == '#' || c == '\\') layout(inside);
    }

    // Out of line, so that skip stays small enough to be inlined where every
    // part of a snapshot is read.
    [[gnu::noinline]] void layout(bool inside) {
        while (pos_ < size_) {
            Py_UCS4 c = data_[pos_];
            if (c == ' ' || c == '\t' || c == '\f' || (inside && (c == '\n' || c == '\r')))
                ++pos_;
            else if (c == '\\')
                continuation();
            else if (inside && c == '#')
                comment();
            else
                return;
        }
    }

    // Lines of only blanks and comments before the value; the value's own
    // line must not be indented.
    void leading() { blank_lines(); }

    // The rest of the value's line, then lines of only blanks and comments.
    void trailing() {
        skip(false);
        if (peek() == '#') comment();
        if (line_break()) blank_lines();
        if (pos_ != size_) throw Refused{pos_};
    }

    // Lines the tokenizer drops, up to one that holds a token or ends the
    // text without a line break: that one is not indented, or the tokenizer
    // refuses it.
    void blank_lines() {
        for (;;) {
            bool indent = indented();
            if (peek() == '#') {
                comment();
                indent = false;
            }
            if (line_break()) continue;
            if (indent) throw Refused{pos_};
            return;
        }
    }

    // Whether the line, read from its start, stands past the first column.
    // A form feed or a continuation in there counts as the interpreter's
    // tokenizer has it, which its documentation leaves open and which has
    // changed between versions: such a text is accepted only once the
    // interpreter has parsed it.
    bool indented() {
        bool column = false, unsure = false;
        for (;;) {
            Py_UCS4 c = peek();
            if (c == ' ' || c == '\t') {
                column = true;
                ++pos_;
            } else if (c == '\f') {
                unsure = true;
                ++pos_;
            } else if (c == '\\') {
                unsure = true;
                continuation();
            } else {
                ask_ = ask_ || unsure;
                return column && !unsure;
            }
        }
    }

    // \n, \r\n or \r: the interpreter reads every one as \n.
    bool line_break() {
        Py_UCS4 c = peek();
        if (c != '\n' && c != '\r') return false;
        ++pos_;
        if (c == '\r' && peek() == '\n') ++pos_;
        return true;
    }

    // A backslash joins the next line to this one; the interpreter refuses one
    // before anything else, and one that leaves nothing to join.
    void continuation() {
        Py_ssize_t at = pos_++;
        if (!line_break() || pos_ == size_) throw Refused{at};
    }

    // Up to the end of the line. NUL and lone surrogates cannot reach the
    // interpreter's parser, in a comment as anywhere else.
    void comment() {
        for (; pos_ < size_; ++pos_) {
            Py_UCS4 c = data_[pos_];
            if (c == '\n' || c == '\r') return;
            if (c == 0 || is_surrogate(c)) throw Refused{pos_};
        }
    }

    // `depth`: the lists around the item.
    py::object item(int depth) {
        Py_UCS4 c = peek();
        if (c == '[') return list(depth + 1);
        if (c == '\'' || c == '"') return string(c);
        if (c == '-' || c == '+') {
            ++pos_;
            skip(depth > 0);
            return integer(c == '-');
        }
        if (is_digit(c)) return integer(false);
        if (is_name(c)) return truth();
        throw Refused{pos_};
    }

    py::object list(int depth) {
        if (depth > kMaxDepth) throw Refused{pos_};
        ++pos_;
        py::list items;
        skip(true);
        while (peek() != ']') {
            py::object value = item(depth);
            if (PyList_Append(items.ptr(), value.ptr()) < 0) throw py::error_already_set();
            // A stored snapshot has its commas right after the items.
            if (peek() != ',' && peek() != ']') skip(true);
            if (peek() == ',') {
                ++pos_;
                skip(true);
            } else if (peek() != ']') {
                throw Refused{pos_};
            }
        }
        ++pos_;
        return py::object(std::move(items));
    }

    py::object integer(bool negative) {
        Py_ssize_t start = pos_;
        if (!is_digit(peek())) throw Refused{pos_};
        while (pos_ < size_ && is_word(data_[pos_])) ++pos_;
        // A float or an attribute: not an integer literal.
        if (peek() == '.') throw Refused{start};
        Py_ssize_t length = pos_ - start;

        // Most stored integers are short decimals; they need no text buffer.
        bool plain = length <= 18 && (data_[start] != '0' || length == 1);
        long long small = 0;
        for (Py_ssize_t i = start; plain && i < pos_; ++i) {
            if (!is_digit(data_[i]))
                plain = false;
            else
                small = small * 10 + (data_[i] - '0');
        }
        if (plain) return py::reinterpret_steal<py::object>(check(PyLong_FromLongLong(negative ? -small : small)));

        // The interpreter's own rules for prefixes, underscores and leading zeros.
        std::string digits(length, '\0');
        for (Py_ssize_t i = 0; i < length; ++i) digits[i] = char(data_[start + i]);
        char* end = nullptr;
        PyObject* value = PyLong_FromString(digits.c_str(), &end, 0);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
            PyErr_Clear();
            throw Refused{start};
        }
        py::object number = py::reinterpret_steal<py::object>(value);
        if (end != digits.c_str() + length) throw Refused{start};
        if (negative) number = py::reinterpret_steal<py::object>(check(PyNumber_Negative(number.ptr())));
        return number;
    }

    py::object truth() {
        Py_ssize_t start = pos_;
        while (pos_ < size_ && is_name(data_[pos_])) ++pos_;
        if (matches(start, "True")) return py::reinterpret_borrow<py::object>(Py_True);
        if (matches(start, "False")) return py::reinterpret_borrow<py::object>(Py_False);
        throw Refused{start};
    }

    bool matches(Py_ssize_t start, const char* word) const {
        Py_ssize_t i = start;
        for (; *word; ++word, ++i)
            if (i >= pos_ || Py_UCS4(data_[i]) != Py_UCS4(*word)) return false;
        return i == pos_;
    }

    // Scans as the interpreter's tokenizer does: a backslash takes the next
    // character with it, a raw line break ends the literal unterminated.
    py::object string(Py_UCS4 quote) {
        Py_ssize_t open = pos_++;
        bool escaped = false;
        for (;;) {
            if (pos_ >= size_) throw Refused{open};
            Py_UCS4 c = data_[pos_];
            if (c == quote) break;
            // NUL and lone surrogates cannot reach the interpreter's parser.
            if (c == '\n' || c == '\r' || c == 0 || is_surrogate(c)) throw Refused{open};
            ++pos_;
            if (c != '\\') continue;
            escaped = true;
            Py_UCS4 next = peek();
            if (next == kEnd || next == 0 || is_surrogate(next)) throw Refused{open};
            ++pos_;
            if (next == '\r' && peek() == '\n') ++pos_;
        }
        Py_ssize_t start = open + 1, end = pos_++;
        if (!escaped)
            return py::reinterpret_steal<py::object>(check(PyUnicode_Substring(text_.ptr(), start, end)));
        return decode(open, start, end);
    }

    // The interpreter decodes a body with escapes through the unicode-escape
    // codec, after writing every character beyond ASCII as \U........; a
    // backslash before such a character stands for itself. Line breaks reach
    // the codec as \n, as the interpreter's translation of line ends makes them.
    py::object decode(Py_ssize_t open, Py_ssize_t start, Py_ssize_t end) {
        std::string bytes;
        bytes.reserve(std::size_t(end - start) * 2);
        auto wide = [&](Py_UCS4 c) {
            static const char hex[] = "0123456789abcdef";
            bytes += "\\U";
            for (int shift = 28; shift >= 0; shift -= 4) bytes += hex[(c >> shift) & 0xF];
        };
        for (Py_ssize_t i = start; i < end; ++i) {
            Py_UCS4 c = data_[i];
            if (c >= 0x80) {
                wide(c);
                continue;
            }
            bytes += char(c);
            if (c != '\\') continue;
            Py_UCS4 next = data_[++i];
            if (next >= 0x80) {
                bytes += "u005c";
                wide(next);
            } else if (next == '\r') {
                bytes += '\n';
                if (i + 1 < end && data_[i + 1] == '\n') ++i;
            } else {
                bytes += char(next);
            }
        }
        PyObject* value = PyUnicode_DecodeUnicodeEscape(bytes.data(), Py_ssize_t(bytes.size()), nullptr);
        if (value) return py::reinterpret_steal<py::object>(value);
        // A bad escape, or an unknown one while such warnings are errors.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) && !PyErr_ExceptionMatches(PyExc_Warning))
            throw py::error_already_set();
        throw Refused{open, py::error_already_set()};
    }

    static PyObject* check(PyObject* made) {
        if (!made) throw py::error_already_set();
        return made;
    }

    py::handle text_;
    const Char* data_;
    Py_ssize_t size_;
    Py_ssize_t pos_ = 0;
    // Whether the interpreter is to confirm the layout before the value is returned.
    bool ask_ = false;
};

template <class Char>
py::object read_as(py::handle text) {
    return Reader<Char>(text, static_cast<const Char*>(PyUnicode_DATA(text.ptr())), PyUnicode_GET_LENGTH(text.ptr()))
        .read();
}

// What stands at `at`, for the message of a refused text.
std::string describe(py::handle text, Py_ssize_t at) {
    Py_ssize_t size = PyUnicode_GET_LENGTH(text.ptr());
    auto at_ = [&](Py_ssize_t i) { return i < size ? PyUnicode_READ_CHAR(text.ptr(), i) : kEnd; };
    auto quoted = [&](Py_ssize_t start, Py_ssize_t end) {
        PyObject* part = PyUnicode_Substring(text.ptr(), start, end);
        if (!part) throw py::error_already_set();
        return std::string(py::repr(py::reinterpret_steal<py::object>(part)));
    };
    Py_UCS4 c = at_(at);
    if (c == kEnd) return "the end of the text";
    if (is_digit(c) || (c == '.' && is_digit(at_(at + 1)))) {
        Py_ssize_t end = at + 1;
        bool hex = c == '0' && (at_(end) == 'x' || at_(end) == 'X');
        for (;; ++end) {
            Py_UCS4 d = at_(end);
            bool exponent_sign = (d == '+' || d == '-') && !hex && (at_(end - 1) == 'e' || at_(end - 1) == 'E');
            if (!is_word(d) && d != '.' && !exponent_sign) break;
        }
        return "number " + quoted(at, end);
    }
    if (is_name(c)) {
        Py_ssize_t end = at;
        while (is_name(at_(end))) ++end;
        bool prefix = end - at <= 2 && (at_(end) == '\'' || at_(end) == '"');
        return (prefix ? "string prefix " : "name ") + quoted(at, end);
    }
    if (c == '\'' || c == '"') return "string literal";
    return quoted(at, at + 1);
}

[[noreturn]] void refuse(py::handle text, const Refused& refused) {
    // A text outside the interpreter's syntax gets the interpreter's error as
    // it is; the rest is outside the grammar.
    parse(text);
    if (refused.cause) throw *refused.cause;

    Py_ssize_t line = 1, line_start = 0;
    for (Py_ssize_t i = 0; i < refused.at; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        bool crlf = c == '\r' && i + 1 < refused.at && PyUnicode_READ_CHAR(text.ptr(), i + 1) == '\n';
        if ((c == '\n' || c == '\r') && !crlf) {
            ++line;
            line_start = i + 1;
        }
    }
    std::string found = "unexpected " + describe(text, refused.at);
    throw py::value_error(found + " at line " + std::to_string(line) + ", column " +
                          std::to_string(refused.at - line_start + 1) +
                          "; the text may hold only lists, integers, strings, True and False");
}

}  // namespace

py::object read_literal(py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error(std::string("literal text must be str, not ") + Py_TYPE(text.ptr())->tp_name);
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(text.ptr()) < 0) throw py::error_already_set();
#endif
    try {
        switch (PyUnicode_KIND(text.ptr())) {
        case PyUnicode_1BYTE_KIND:
            return read_as<Py_UCS1>(text);
        case PyUnicode_2BYTE_KIND:
            return read_as<Py_UCS2>(text);
        default:
            return read_as<Py_UCS4>(text);
        }
    } catch (const Refused& refused) {
        refuse(text, refused);
    }
}

}  // namespace app
