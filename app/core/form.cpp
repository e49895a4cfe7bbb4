#include "core/form.hpp"

#include "core/calls.hpp"
#include "core/functions.hpp"
#include "core/imports.hpp"
#include "core/module.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace app::form {

namespace {

bool is_layout(const char* cls) {
    std::size_t length = std::strlen(cls);
    return length > 6 && std::strcmp(cls + length - 6, "Layout") == 0;
}

std::uint16_t narrow(std::size_t n) {
    if (n > UINT16_MAX) throw std::logic_error("form table too large");
    return static_cast<std::uint16_t>(n);
}

// f(args[0], ..., args[count - 1])
template <class T, class F>
py::object spread(const T* args, std::size_t count, F&& f) {
    switch (count) {
    case 0:
        return f();
    case 1:
        return f(args[0]);
    case 2:
        return f(args[0], args[1]);
    case 3:
        return f(args[0], args[1], args[2]);
    case 4:
        return f(args[0], args[1], args[2], args[3]);
    }
    throw std::logic_error("form step with too many arguments");
}

// --- the program ------------------------------------------------------------

// A form as its builds run it, made once when the module starts: the rows of
// all its pieces in order, each with only the steps and texts it has, every
// name and text the module's own string, every number already an object,
// every container's end row matched with it. A build walks it front to back
// and makes no string.
class Program : public ModuleExtension {
public:
    Program(py::module_ module, const Form& form);

    // An argument: Int, Bool, Text: `a` is the object passed; Qt: `a` names
    // the enumerator; Enumerator: `a` names the class, `b` the enumerator;
    // Size: `a` and `b` are the width and the height.
    struct Value {
        Type type;
        PyObject* a;
        PyObject* b;
    };
    struct Op {
        Special special;
        bool after_name;
        bool given;  // every argument is passed as it is: none is read or made
        std::uint8_t count;
        int columns;  // Columns: how many
        PyObject* method;  // a button group: the group's object name
        std::array<Value, 4> args;
    };
    struct Label {
        TextKind kind;
        PyObject* setter;
        PyObject* value;
        PyObject* owner;  // tab widget of a tab title
        std::uint16_t first, count;  // items or headers, in `list`
    };
    struct Line {
        RowKind kind;
        Into into;
        bool layout;         // placed with the layout calls
        bool after_content;  // a container: placed at its end row
        bool made_with_parent;
        std::uint16_t first_op, ops;
        std::uint16_t first_label, labels;
        std::uint16_t container;  // an end row: the row it closes
        std::array<int, 4> cell;
        // Object names: null for the widget given, "Form".
        PyObject *name, *cls, *parent, *target, *role;
    };
    // self.<object>.<op> after retranslateUi
    struct After {
        PyObject* object;
        Op op;
    };

// The names the builder uses itself, one member each.
#define APP_FORM_WORDS(X)                                                                                   \
    X(QtWidgets) X(QtCore) X(QSizePolicy) X(QSpacerItem) X(QButtonGroup) X(QTableWidgetItem) X(QFormLayout) \
    X(Qt) X(QSize) X(QMetaObject) X(QCoreApplication) X(translate) X(connectSlotsByName) X(retranslateUi)   \
    X(setObjectName) X(resize) X(setHorizontalStretch) X(setVerticalStretch) X(setHeightForWidth)           \
    X(sizePolicy) X(hasHeightForWidth) X(setSizePolicy) X(addButton) X(setColumnCount) X(setRowCount)       \
    X(setHorizontalHeaderItem) X(verticalHeader) X(setStretchLastSection) X(addItem) X(addWidget)           \
    X(addLayout) X(setWidget) X(setLayout) X(addTab) X(setWindowTitle) X(setText) X(setItemText)            \
    X(horizontalHeaderItem) X(setTabText) X(indexOf) X(Form)
#define APP_FORM_WORD_MEMBER(word) PyObject* word;
    struct Words {
        APP_FORM_WORDS(APP_FORM_WORD_MEMBER)
        PyObject* empty;
    };
#undef APP_FORM_WORD_MEMBER

    Words words;
    int width, height;
    PyObject* window_title;
    std::vector<Line> lines;
    std::vector<Op> ops;
    std::vector<Label> labels;
    std::vector<PyObject*> list;
    std::vector<After> after_texts;

private:
    // The module's string of `text`, borrowed: its table lasts as long as the
    // module, and builds run only while the module does. Null for no text.
    PyObject* string(const char* text) { return text ? strings_(text).ptr() : nullptr; }
    // An object name; null for "Form", the widget given.
    PyObject* object_name(const char* name) {
        return name && std::strcmp(name, "Form") != 0 ? string(name) : nullptr;
    }
    PyObject* number(int n);
    Op op(const Step& step);
    // A container waiting for its end row: its line and its name.
    struct Open {
        std::size_t line;
        const char* name;
    };
    void add(const Row& row, std::vector<Open>& open);

    Strings& strings_;
    // The numbers the steps pass.
    std::vector<py::object> numbers_;
};

PyObject* Program::number(int n) {
    numbers_.push_back(py::reinterpret_steal<py::object>(PyLong_FromLong(n)));
    if (!numbers_.back()) throw py::error_already_set();
    return numbers_.back().ptr();
}

Program::Op Program::op(const Step& step) {
    int columns = step.special == Special::Columns ? step.args[0].number : 0;
    Op op{step.special, step.after_name, true, 0, columns, string(step.method), {}};
    for (const Arg& arg : step.args) {
        if (arg.type == Type::None) break;
        Value& value = op.args[op.count++];
        value.type = arg.type;
        switch (arg.type) {
        case Type::None:
            break;
        case Type::Int:
            value.a = number(arg.number);
            break;
        case Type::Bool:
            value.a = arg.number ? Py_True : Py_False;
            break;
        case Type::Text:
            value.a = string(arg.word);
            break;
        case Type::Qt:
            value.a = string(arg.word);
            op.given = false;
            break;
        case Type::Enumerator:
            value.a = string(arg.scope);
            value.b = string(arg.word);
            op.given = false;
            break;
        case Type::Size:
            value.a = number(arg.number);
            value.b = number(arg.number2);
            op.given = false;
            break;
        }
    }
    return op;
}

#define APP_FORM_WORD_MADE(word) words.word = string(#word);
Program::Program(py::module_ module, const Form& form) : strings_(strings_of(module)) {
    APP_FORM_WORDS(APP_FORM_WORD_MADE)
    words.empty = string("");
    width = form.width;
    height = form.height;
    window_title = string(form.window_title);

    // Containers waiting for their end row; they nest, so the innermost closes first.
    std::vector<Open> open;
    for (const Piece& piece : form.table)
        for (std::size_t i = 0; i < piece.count; ++i) add(piece.rows[i], open);
    if (!open.empty()) throw std::logic_error(std::string("form table: ") + open.back().name + " is never placed");

    for (const Then& then : form.after_texts) after_texts.push_back({object_name(then.object), op(then.step)});
}
#undef APP_FORM_WORD_MADE

void Program::add(const Row& row, std::vector<Open>& open) {
    Line line{};
    line.kind = row.kind;
    line.into = row.place.into;
    line.layout = row.cls && is_layout(row.cls);
    line.after_content = row.place.after_content;
    line.made_with_parent = row.parent != nullptr;
    line.cell = row.place.cell;
    line.name = object_name(row.name);
    line.cls = string(row.cls);
    line.parent = object_name(row.parent);
    line.target = object_name(row.place.target);
    line.role = string(row.place.role);
    if (row.kind == RowKind::End) {
        if (open.empty() || std::strcmp(open.back().name, row.name) != 0)
            throw std::logic_error(std::string("form table: end(") + row.name + ") closes no open container");
        line.container = narrow(open.back().line);
        open.pop_back();
    } else if (row.place.after_content) {
        open.push_back({lines.size(), row.name});
    }

    line.first_op = narrow(ops.size());
    for (const Step& step : row.steps) {
        // A spacer's one step is its constructor's arguments, no method.
        if (!step.method && step.special == Special::None && row.kind != RowKind::Spacer) break;
        ops.push_back(op(step));
        if (row.kind == RowKind::Spacer) break;
    }
    line.ops = narrow(ops.size() - line.first_op);

    line.first_label = narrow(labels.size());
    for (const Text& text : row.texts) {
        if (text.kind == TextKind::Nothing) break;
        labels.push_back({text.kind, string(text.setter), string(text.value), object_name(text.owner),
                          narrow(list.size()), narrow(text.count)});
        for (std::size_t j = 0; j < text.count; ++j) list.push_back(string(text.list[j]));
    }
    line.labels = narrow(labels.size() - line.first_label);
    lines.push_back(line);
}

// --- the builder ------------------------------------------------------------

// Each step reads and calls what its statement does, in the order the
// statement does: `self.<name>` is read once per statement that names it, and
// a method is looked up before the arguments that are read or made.
class Builder {
public:
    Builder(const Call& fn, py::handle self, py::handle form)
        : fn_(fn),
          program_(fn.extension<Program>()),
          w_(program_.words),
          globals_(PyModule_GetDict(fn.module().ptr())),
          self_(self),
          form_(form) {}

    void setup_ui();
    void retranslate_ui();

private:
    using Line = Program::Line;
    using Op = Program::Op;

    void make(const Line& line);
    // Makes the step on self.<name>, or on the widget given for no name.
    void apply(PyObject* name, const Op& op);
    // Places the line's object, read from its attribute, or the local given.
    void place(const Line& line, py::handle local = py::handle());
    void set_text(const Line& line, const Program::Label& label, py::handle translate);

    // self.<name>, or the widget given for no name
    py::object object(PyObject* name) const;
    py::object global(PyObject* name) const;
    // <owner>.<name>
    py::object attribute(const py::object& owner, PyObject* name) const;
    // QtWidgets.<name>
    py::object widgets(PyObject* name) const { return attribute(global(w_.QtWidgets), name); }
    // <module>.<scope>.<name>
    py::object enumerator(PyObject* module, PyObject* scope, PyObject* name) const;
    // The argument as its statement passes it, read or made now.
    py::object value(const Program::Value& value) const;

    const Call& fn_;
    const Program& program_;
    const Program::Words& w_;
    PyObject* globals_;
    py::handle self_;
    py::handle form_;
};

py::object Builder::object(PyObject* name) const {
    if (!name) return py::reinterpret_borrow<py::object>(form_);
    return attr(self_, name);
}

// A global of the form module, as its statements read one: the module's
// namespace, then the built-ins. Looked up at each use, so a host or a test
// may replace QtWidgets and QtCore.
py::object Builder::global(PyObject* name) const {
    PyObject* found = PyDict_GetItemWithError(globals_, name);
    if (!found && !PyErr_Occurred()) found = PyDict_GetItemWithError(PyEval_GetBuiltins(), name);
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw py::error_already_set();
}

py::object Builder::attribute(const py::object& owner, PyObject* name) const {
    // A plain module holds the name in its namespace; only a name it lacks
    // takes the full attribute lookup (and a module's own __getattr__).
    if (PyModule_CheckExact(owner.ptr())) {
        PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(owner.ptr()), name);
        if (found) return py::reinterpret_borrow<py::object>(found);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return attr(owner, name);
}

py::object Builder::enumerator(PyObject* module, PyObject* scope, PyObject* name) const {
    return attribute(attribute(global(module), scope), name);
}

py::object Builder::value(const Program::Value& value) const {
    switch (value.type) {
    case Type::None:
        break;
    case Type::Int:
    case Type::Bool:
    case Type::Text:
        return py::reinterpret_borrow<py::object>(value.a);
    case Type::Qt:
        return enumerator(w_.QtCore, w_.Qt, value.a);
    case Type::Enumerator:
        return enumerator(w_.QtWidgets, value.a, value.b);
    case Type::Size:
        return call(attribute(global(w_.QtCore), w_.QSize), value.a, value.b);
    }
    throw std::logic_error("form step without its argument");
}

void Builder::setup_ui() {
    fn_.at(0);
    call_method(form_, w_.setObjectName, w_.Form);
    call_method(form_, w_.resize, program_.width, program_.height);

    const std::vector<Line>& lines = program_.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        fn_.at(int(i) + 1);
        switch (line.kind) {
        case RowKind::End: {
            // The end row's steps are made on the container it closes.
            const Line& container = lines[line.container];
            for (std::size_t k = 0; k < line.ops; ++k) apply(container.name, program_.ops[line.first_op + k]);
            place(container);
            break;
        }
        case RowKind::Spacer: {
            const Op& made = program_.ops[line.first_op];
            py::object spacer_class = widgets(w_.QSpacerItem);
            py::object args[4];
            for (std::size_t k = 0; k < made.count; ++k) args[k] = value(made.args[k]);
            place(line, spread(args, made.count, [&](const auto&... a) { return call(spacer_class, a...); }));
            break;
        }
        case RowKind::Object:
            make(line);
            if (!line.after_content) place(line);
            break;
        }
    }

    // The statements after the table take the lines after its rows.
    int next_line = int(lines.size()) + 1;
    fn_.at(next_line++);
    // Looked up on the form object, so that a class deriving from Ui_Form
    // has its own version called.
    call_method(self_, w_.retranslateUi, form_);
    for (const Program::After& then : program_.after_texts) {
        fn_.at(next_line++);
        apply(then.object, then.op);
    }
    fn_.at(next_line++);
    call_method(attribute(global(w_.QtCore), w_.QMetaObject), w_.connectSlotsByName, form_);
}

void Builder::make(const Line& line) {
    // Attribute first, before any other call on it: later steps reach the
    // object through the form object, as the host will.
    py::object cls = widgets(line.cls);
    py::object made = line.made_with_parent ? call(cls, object(line.parent)) : call(cls);
    set_attr(self_, line.name, made);
    for (std::size_t k = 0; k < line.ops; ++k) {
        const Op& op = program_.ops[line.first_op + k];
        if (!op.after_name) apply(line.name, op);
    }
    call_method(object(line.name), w_.setObjectName, line.name);
    for (std::size_t k = 0; k < line.ops; ++k) {
        const Op& op = program_.ops[line.first_op + k];
        if (op.after_name) apply(line.name, op);
    }
}

void Builder::apply(PyObject* name, const Op& op) {
    switch (op.special) {
    case Special::None: {
        py::object target = object(name);
        if (op.given) {
            PyObject* args[4];
            for (std::size_t k = 0; k < op.count; ++k) args[k] = op.args[k].a;
            spread(args, op.count, [&](const auto&... a) { return call_method(target, op.method, a...); });
        } else {
            py::object set = attr(target, op.method);
            py::object args[4];
            for (std::size_t k = 0; k < op.count; ++k) args[k] = value(op.args[k]);
            spread(args, op.count, [&](const auto&... a) { return call(set, a...); });
        }
        break;
    }
    case Special::SizePolicy: {
        py::object policy_class = widgets(w_.QSizePolicy);
        py::object horizontal = value(op.args[0]);
        py::object vertical = value(op.args[1]);
        py::object policy = call(policy_class, horizontal, vertical);
        call_method(policy, w_.setHorizontalStretch, 0);
        call_method(policy, w_.setVerticalStretch, 0);
        py::object set_height_for_width = attr(policy, w_.setHeightForWidth);
        py::object current = call_method(object(name), w_.sizePolicy);
        call(set_height_for_width, call_method(current, w_.hasHeightForWidth));
        call_method(object(name), w_.setSizePolicy, policy);
        break;
    }
    case Special::NewButtonGroup: {
        py::object group = call(widgets(w_.QButtonGroup), form_);
        set_attr(self_, op.method, group);
        call_method(object(op.method), w_.setObjectName, op.method);
    }
        [[fallthrough]];
    case Special::JoinButtonGroup: {
        // No id: Qt numbers the buttons itself, in joining order.
        py::object add = attr(object(op.method), w_.addButton);
        call(add, object(name));
        break;
    }
    case Special::Columns:
        call_method(object(name), w_.setColumnCount, op.columns);
        call_method(object(name), w_.setRowCount, 0);
        for (int column = 0; column < op.columns; ++column) {
            py::object item = call(widgets(w_.QTableWidgetItem));
            call_method(object(name), w_.setHorizontalHeaderItem, column, item);
        }
        break;
    case Special::LastVerticalSectionNotStretched:
        call_method(call_method(object(name), w_.verticalHeader), w_.setStretchLastSection, false);
        break;
    }
}

// The layout (or tab widget) and its method first, then the item: the order
// in which `self.<layout>.addWidget(self.<name>, ...)` reads them.
void Builder::place(const Line& line, py::handle local) {
    auto item = [&] { return local ? py::reinterpret_borrow<py::object>(local) : object(line.name); };
    const std::array<int, 4>& cell = line.cell;
    switch (line.into) {
    case Into::Nothing:
        break;
    case Into::Box: {
        bool spacer = line.kind == RowKind::Spacer;
        py::object add = attr(object(line.target), spacer ? w_.addItem : line.layout ? w_.addLayout : w_.addWidget);
        call(add, item());
        break;
    }
    case Into::Grid: {
        py::object add = attr(object(line.target), line.layout ? w_.addLayout : w_.addWidget);
        call(add, item(), cell[0], cell[1], cell[2], cell[3]);
        break;
    }
    case Into::FormRow: {
        py::object set = attr(object(line.target), line.layout ? w_.setLayout : w_.setWidget);
        py::object role = enumerator(w_.QtWidgets, w_.QFormLayout, line.role);
        call(set, cell[0], role, item());
        break;
    }
    case Into::Tab: {
        py::object add = attr(object(line.target), w_.addTab);
        call(add, item(), w_.empty);
        break;
    }
    }
}

void Builder::retranslate_ui() {
    fn_.at(0);
    py::object translate = attribute(attribute(global(w_.QtCore), w_.QCoreApplication), w_.translate);
    py::object set_title = attr(form_, w_.setWindowTitle);
    call(set_title, call(translate, w_.Form, program_.window_title));
    const std::vector<Line>& lines = program_.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fn_.at(int(i) + 1);
        const Line& line = lines[i];
        for (std::size_t k = 0; k < line.labels; ++k) set_text(line, program_.labels[line.first_label + k], translate);
    }
}

// Each setter is looked up before its text is translated.
void Builder::set_text(const Line& line, const Program::Label& label, py::handle translate) {
    auto translated = [&](PyObject* value) { return call(translate, w_.Form, value); };
    switch (label.kind) {
    case TextKind::Nothing:
        break;
    case TextKind::Plain: {
        py::object set = attr(object(line.name), label.setter);
        call(set, translated(label.value));
        break;
    }
    case TextKind::Items:
        for (std::size_t j = 0; j < label.count; ++j) {
            py::object set = attr(object(line.name), w_.setItemText);
            call(set, j, translated(program_.list[label.first + j]));
        }
        break;
    case TextKind::Headers:
        for (std::size_t j = 0; j < label.count; ++j) {
            py::object item = call_method(object(line.name), w_.horizontalHeaderItem, j);
            py::object set = attr(item, w_.setText);
            call(set, translated(program_.list[label.first + j]));
        }
        break;
    case TextKind::TabTitle: {
        py::object set = attr(object(label.owner), w_.setTabText);
        py::object index_of = attr(object(label.owner), w_.indexOf);
        py::object index = call(index_of, object(line.name));
        call(set, index, translated(label.value));
        break;
    }
    }
}

// --- the methods of Ui_Form -------------------------------------------------

struct SetupUi {
    static constexpr const char* def = "setupUi(self, Form)";
    py::object run(const Call& fn, py::handle self, py::handle form) const {
        Builder(fn, self, form).setup_ui();
        return py::none();
    }
};

struct RetranslateUi {
    static constexpr const char* def = "retranslateUi(self, Form)";
    py::object run(const Call& fn, py::handle self, py::handle form) const {
        Builder(fn, self, form).retranslate_ui();
        return py::none();
    }
};

// Shared by every form module: each method finds its form through the module
// of its class.
std::array<PyMethodDef, 2> ui_form_methods = {method<SetupUi>(), method<RetranslateUi>()};

}  // namespace

void form_module(py::module_ module, const Form& form) {
    // QtGui is unused, yet imported: without it the import of the form fails.
    import_from(module, "PyQt5", {"QtCore", "QtGui", "QtWidgets"});
    set_extension(module, std::make_unique<Program>(module, form));
    set_attr(module, strings_of(module)("Ui_Form"), make_class(module, "Ui_Form", ui_form_methods));
}

}  // namespace app::form
