#include "core/form.hpp"

#include "core/calls.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace app::form {

namespace {

bool is_layout(const char* cls) {
    std::size_t length = std::strlen(cls);
    return length > 6 && std::strcmp(cls + length - 6, "Layout") == 0;
}

bool follows_name(Do what) {
    switch (what) {
    case Do::EmptyItems:
    case Do::NewButtonGroup:
    case Do::JoinButtonGroup:
    case Do::Columns:
    case Do::LastVerticalSectionNotStretched:
        return true;
    default:
        return false;
    }
}

std::uint16_t narrow(std::size_t n) {
    if (n > UINT16_MAX) throw std::logic_error("form table too large");
    return static_cast<std::uint16_t>(n);
}

}  // namespace

// --- the program ------------------------------------------------------------

PyObject* Program::keep(const char* text) {
    if (!text) return nullptr;
    PyObject* made = PyUnicode_InternFromString(text);
    if (!made) throw py::error_already_set();
    kept_.push_back(py::reinterpret_steal<py::object>(made));
    return made;
}

PyObject* Program::object_name(const char* name) {
    return name && std::strcmp(name, "Form") != 0 ? keep(name) : nullptr;
}

#define APP_FORM_WORD_MADE(word) words_.word = keep(#word);
Program::Program(const Row* rows, std::size_t count) {
    APP_FORM_WORDS(APP_FORM_WORD_MADE)
    words_.empty = keep("");

    // Containers waiting for their end row; they nest, so the innermost closes first.
    std::vector<std::size_t> open;
    lines_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        Line line{};
        line.kind = row.kind;
        line.into = row.place.into;
        line.layout = row.cls && is_layout(row.cls);
        line.after_content = row.place.after_content;
        line.made_with_parent = row.parent != nullptr;
        line.cell = row.place.cell;
        line.name = object_name(row.name);
        line.cls = keep(row.cls);
        line.parent = object_name(row.parent);
        line.target = object_name(row.place.target);
        line.role = keep(row.place.role);
        if (row.kind == RowKind::End) {
            if (open.empty() || std::strcmp(rows[open.back()].name, row.name) != 0)
                throw std::logic_error(std::string("form table: end(") + row.name + ") closes no open container");
            line.container = narrow(open.back());
            open.pop_back();
        } else if (row.place.after_content) {
            open.push_back(i);
        }

        line.first_op = narrow(ops_.size());
        for (const Step& step : row.steps) {
            // A spacer's one step holds its size and policies.
            if (step.what == Do::Nothing && row.kind != RowKind::Spacer) break;
            // Button groups are objects of the form; other words are enumerators or texts.
            bool group = step.what == Do::NewButtonGroup || step.what == Do::JoinButtonGroup;
            ops_.push_back(Op{step.what, step.n, group ? object_name(step.word) : keep(step.word), keep(step.word2)});
            if (step.what == Do::Columns) ops_.back().n[0] = int(step.count);
            if (row.kind == RowKind::Spacer) break;
        }
        line.ops = narrow(ops_.size() - line.first_op);

        line.first_label = narrow(labels_.size());
        for (const Text& text : row.texts) {
            if (text.setter == Setter::Nothing) break;
            Label label{text.setter, keep(text.value), object_name(text.owner), narrow(list_.size()), narrow(text.count)};
            for (std::size_t j = 0; j < text.count; ++j) list_.push_back(keep(text.list[j]));
            labels_.push_back(label);
        }
        line.labels = narrow(labels_.size() - line.first_label);
        lines_.push_back(line);
    }
    if (!open.empty()) throw std::logic_error(std::string("form table: ") + rows[open.back()].name + " is never placed");
}
#undef APP_FORM_WORD_MADE

// --- the builder ------------------------------------------------------------

Builder::Builder(const Call& call, py::handle self, py::handle form)
    : call_(call),
      program_(call.extension<Program>()),
      w_(program_.words()),
      globals_(PyModule_GetDict(call.module().ptr())),
      self_(self),
      form_(form) {}

py::object Builder::object(PyObject* name) const {
    if (!name) return py::reinterpret_borrow<py::object>(form_);
    return result_of(PyObject_GetAttr(self_.ptr(), name));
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
    return result_of(PyObject_GetAttr(owner.ptr(), name));
}

py::object Builder::enumerator(PyObject* module, PyObject* scope, PyObject* name) const {
    return attribute(attribute(global(module), scope), name);
}

py::object Builder::size(int width, int height) const {
    return app::call(attribute(global(w_.QtCore), w_.QSize), width, height);
}

void Builder::name_form(int width, int height) {
    call_.at(0);
    call_method(form_, w_.setObjectName, w_.Form);
    call_method(form_, w_.resize, width, height);
}

void Builder::build() {
    const std::vector<Line>& lines = program_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // A failure names its table row (from 1) as the line of setupUi's frame.
        call_.at(int(i) + 1);
        switch (line.kind) {
        case RowKind::End: {
            // The end row's steps are made on the container it closes.
            const Line& container = lines[line.container];
            for (std::size_t k = 0; k < line.ops; ++k) apply(container, program_.op(line.first_op + k));
            place(container);
            break;
        }
        case RowKind::Spacer: {
            const Program::Op& size = program_.op(line.first_op);
            py::object spacer_class = widgets(w_.QSpacerItem);
            py::object horizontal = enumerator(w_.QtWidgets, w_.QSizePolicy, size.word);
            py::object vertical = enumerator(w_.QtWidgets, w_.QSizePolicy, size.word2);
            place(line, app::call(spacer_class, size.n[0], size.n[1], horizontal, vertical));
            break;
        }
        case RowKind::Object:
            make(line);
            if (!line.after_content) place(line);
            break;
        }
    }
    // The steps after the table take the lines after its rows.
    next_line_ = int(lines.size()) + 1;
}

void Builder::make(const Line& line) {
    // Attribute first, before any other call on it: later steps reach the
    // object through the form object, as the host will.
    py::object cls = widgets(line.cls);
    py::object made = line.made_with_parent ? app::call(cls, object(line.parent)) : app::call(cls);
    if (PyObject_SetAttr(self_.ptr(), line.name, made.ptr()) < 0) throw py::error_already_set();
    for (std::size_t k = 0; k < line.ops; ++k) {
        const Program::Op& op = program_.op(line.first_op + k);
        if (!follows_name(op.what)) apply(line, op);
    }
    call_method(object(line.name), w_.setObjectName, line.name);
    for (std::size_t k = 0; k < line.ops; ++k) {
        const Program::Op& op = program_.op(line.first_op + k);
        if (follows_name(op.what)) apply(line, op);
    }
}

// Each case reads and calls what its statement does, in the order the
// statement does: `self.<name>` is read once per statement that names it, and
// a method is looked up before its arguments are made.
void Builder::apply(const Line& line, const Program::Op& op) {
    // self.<name>.<method>, one read of the attribute
    auto method = [&](PyObject* name) { return Method(object(line.name), name); };
    switch (op.what) {
    case Do::Nothing:
        break;
    case Do::SizePolicy: {
        py::object policy_class = widgets(w_.QSizePolicy);
        py::object horizontal = enumerator(w_.QtWidgets, w_.QSizePolicy, op.word);
        py::object vertical = enumerator(w_.QtWidgets, w_.QSizePolicy, op.word2);
        py::object policy = app::call(policy_class, horizontal, vertical);
        call_method(policy, w_.setHorizontalStretch, 0);
        call_method(policy, w_.setVerticalStretch, 0);
        Method set_height_for_width(policy, w_.setHeightForWidth);
        py::object current = method(w_.sizePolicy)();
        set_height_for_width(call_method(current, w_.hasHeightForWidth));
        method(w_.setSizePolicy)(policy);
        break;
    }
    case Do::SetChecked:
        method(w_.setChecked)(bool(op.n[0]));
        break;
    case Do::SetCheckable:
        method(w_.setCheckable)(bool(op.n[0]));
        break;
    case Do::EmptyText:
        method(w_.setText)(w_.empty);
        break;
    case Do::ContentsMargins:
        method(w_.setContentsMargins)(op.n[0], op.n[1], op.n[2], op.n[3]);
        break;
    case Do::Spacing:
        method(w_.setSpacing)(op.n[0]);
        break;
    case Do::LayoutDirection: {
        Method set = method(w_.setLayoutDirection);
        set(enumerator(w_.QtCore, w_.Qt, op.word));
        break;
    }
    case Do::SunkenHorizontalLine: {
        Method set_shape = method(w_.setFrameShape);
        set_shape(enumerator(w_.QtWidgets, w_.QFrame, w_.HLine));
        Method set_shadow = method(w_.setFrameShadow);
        set_shadow(enumerator(w_.QtWidgets, w_.QFrame, w_.Sunken));
        break;
    }
    case Do::Maximum:
        method(w_.setMaximum)(op.n[0]);
        break;
    case Do::Minimum:
        method(w_.setMinimum)(op.n[0]);
        break;
    case Do::Value:
        method(w_.setProperty)(w_.value, op.n[0]);
        break;
    case Do::Alignment: {
        Method set = method(w_.setAlignment);
        set(enumerator(w_.QtCore, w_.Qt, op.word));
        break;
    }
    case Do::MinimumSize:
    case Do::MaximumSize:
    case Do::BaseSize: {
        PyObject* setter = op.what == Do::MinimumSize   ? w_.setMinimumSize
                           : op.what == Do::MaximumSize ? w_.setMaximumSize
                                                        : w_.setBaseSize;
        Method set = method(setter);
        set(size(op.n[0], op.n[1]));
        break;
    }
    case Do::StyleSheet:
        method(w_.setStyleSheet)(op.word);
        break;
    case Do::SelectRows: {
        Method set = method(w_.setSelectionBehavior);
        set(enumerator(w_.QtWidgets, w_.QAbstractItemView, w_.SelectRows));
        break;
    }
    case Do::EmptyItems:
        for (int j = 0; j < op.n[0]; ++j) method(w_.addItem)(w_.empty);
        break;
    case Do::NewButtonGroup: {
        py::object group = app::call(widgets(w_.QButtonGroup), form_);
        if (PyObject_SetAttr(self_.ptr(), op.word, group.ptr()) < 0) throw py::error_already_set();
        call_method(object(op.word), w_.setObjectName, op.word);
    }
        [[fallthrough]];
    case Do::JoinButtonGroup: {
        // No id: Qt numbers the buttons itself, in joining order.
        Method add(object(op.word), w_.addButton);
        add(object(line.name));
        break;
    }
    case Do::Columns:
        method(w_.setColumnCount)(op.n[0]);
        method(w_.setRowCount)(0);
        for (int column = 0; column < op.n[0]; ++column) {
            py::object item = app::call(widgets(w_.QTableWidgetItem));
            method(w_.setHorizontalHeaderItem)(column, item);
        }
        break;
    case Do::LastVerticalSectionNotStretched:
        call_method(method(w_.verticalHeader)(), w_.setStretchLastSection, false);
        break;
    case Do::Stretch:
        method(w_.setStretch)(op.n[0], op.n[1]);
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
        Method add(object(line.target), spacer ? w_.addItem : line.layout ? w_.addLayout : w_.addWidget);
        add(item());
        break;
    }
    case Into::Grid: {
        Method add(object(line.target), line.layout ? w_.addLayout : w_.addWidget);
        add(item(), cell[0], cell[1], cell[2], cell[3]);
        break;
    }
    case Into::FormRow: {
        Method set(object(line.target), line.layout ? w_.setLayout : w_.setWidget);
        py::object role = enumerator(w_.QtWidgets, w_.QFormLayout, line.role);
        set(cell[0], role, item());
        break;
    }
    case Into::Tab: {
        Method add(object(line.target), w_.addTab);
        add(item(), w_.empty);
        break;
    }
    }
}

void Builder::retranslate_through_form_object() {
    call_.at(next_line_++);
    call_method(self_, w_.retranslateUi, form_);
}

void Builder::call(const char* name, const char* method, int number) {
    call_.at(next_line_++);
    Strings& s = call_.strings();
    call_method(object(s(name).ptr()), s(method), number);
}

void Builder::connect_slots_by_name() {
    call_.at(next_line_++);
    call_method(attribute(global(w_.QtCore), w_.QMetaObject), w_.connectSlotsByName, form_);
}

void Builder::set_texts(const char* window_title) {
    call_.at(0);
    py::object translate = attribute(attribute(global(w_.QtCore), w_.QCoreApplication), w_.translate);
    Method set_title(form_, w_.setWindowTitle);
    set_title(app::call(translate, w_.Form, call_.strings()(window_title)));
    const std::vector<Line>& lines = program_.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // As in setupUi, a failure names its table row as the line.
        call_.at(int(i) + 1);
        const Line& line = lines[i];
        for (std::size_t k = 0; k < line.labels; ++k) set_text(line, program_.label(line.first_label + k), translate);
    }
}

// Each setter is looked up before its text is translated.
void Builder::set_text(const Line& line, const Program::Label& label, py::handle translate) {
    auto translated = [&](PyObject* value) { return app::call(translate, w_.Form, value); };
    switch (label.setter) {
    case Setter::Nothing:
        break;
    case Setter::Title:
    case Setter::Text:
    case Setter::Placeholder:
    case Setter::Html:
    case Setter::PlainText: {
        PyObject* setter = label.setter == Setter::Title         ? w_.setTitle
                           : label.setter == Setter::Text        ? w_.setText
                           : label.setter == Setter::Placeholder ? w_.setPlaceholderText
                           : label.setter == Setter::Html        ? w_.setHtml
                                                                 : w_.setPlainText;
        Method set(object(line.name), setter);
        set(translated(label.value));
        break;
    }
    case Setter::Items:
        for (std::size_t j = 0; j < label.count; ++j) {
            Method set(object(line.name), w_.setItemText);
            set(j, translated(program_.listed(label.first + j)));
        }
        break;
    case Setter::Headers:
        for (std::size_t j = 0; j < label.count; ++j) {
            py::object item = call_method(object(line.name), w_.horizontalHeaderItem, j);
            Method set(item, w_.setText);
            set(translated(program_.listed(label.first + j)));
        }
        break;
    case Setter::TabTitle: {
        Method set(object(label.owner), w_.setTabText);
        Method index_of(object(label.owner), w_.indexOf);
        py::object index = index_of(object(line.name));
        set(index, translated(label.value));
        break;
    }
    }
}

}  // namespace app::form
