// A form is data: one ordered table of its objects, run by the Builder.
//
// Each row is one object in creation order: its object name (also the attribute
// of the form object), its class in QtWidgets, the constructor argument, its
// setupUi calls in order, where it is placed and the texts retranslateUi sets.
// The builder makes each call the way generated Python form code makes it:
// every object is reached through its attribute on the form object, and
// QtWidgets and QtCore are looked up in the form module's namespace at each use,
// so a host or a test may replace them. Nothing is caught: the first failing
// call ends setupUi or retranslateUi, leaving what was built so far in place.
//
// Rules the builder applies to every row:
// - construction (parent, or no argument), then the calls of the row that Qt
//   takes before the name (the size policy is always written first), then
//   setObjectName, then the calls that follow the name (combo items, button
//   group, table columns), then the placement;
// - a row placed `after_content` is a container (group box, tab page, nested
//   layout): it is placed at its `end` row, once its content is built; an end
//   row may first make calls on it (stretch factors) and carries the title a
//   tab page gets after the texts of its content;
// - retranslateUi sets the window title, then every text of the table in row
//   order, each through QtCore.QCoreApplication.translate with the context "Form".
#pragma once

#include "core/functions.hpp"
#include "core/imports.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace app::form {

// --- setupUi calls ---------------------------------------------------------

enum class Do : unsigned char {
    Nothing,
    // before setObjectName
    SizePolicy,
    SetChecked,
    SetCheckable,
    EmptyText,
    ContentsMargins,
    Spacing,
    LayoutDirection,
    SunkenHorizontalLine,
    Maximum,
    Minimum,
    Value,
    Alignment,
    MinimumSize,
    MaximumSize,
    BaseSize,
    StyleSheet,
    SelectRows,
    // after setObjectName
    EmptyItems,
    NewButtonGroup,
    JoinButtonGroup,
    Columns,
    LastVerticalSectionNotStretched,
    // on an end row
    Stretch,
};

struct Step {
    Do what = Do::Nothing;
    const char* word = nullptr;   // an enumerator, a text or an object name
    const char* word2 = nullptr;  // a second enumerator
    std::array<int, 4> n = {};
    const char* const* list = nullptr;  // table headers
    std::size_t count = 0;
};

// Size policy H/V: a new QSizePolicy, both stretch factors 0 and the widget's own
// height-for-width flag carried over.
constexpr Step size_policy(const char* horizontal, const char* vertical) {
    return {Do::SizePolicy, horizontal, vertical};
}
constexpr Step checked(bool on = true) { return {Do::SetChecked, nullptr, nullptr, {on}}; }
constexpr Step checkable() { return {Do::SetCheckable, nullptr, nullptr, {true}}; }
constexpr Step empty_text() { return {Do::EmptyText}; }
constexpr Step contents_margins(int left, int top, int right, int bottom) {
    return {Do::ContentsMargins, nullptr, nullptr, {left, top, right, bottom}};
}
constexpr Step spacing(int n) { return {Do::Spacing, nullptr, nullptr, {n}}; }
constexpr Step layout_direction(const char* direction) { return {Do::LayoutDirection, direction}; }
constexpr Step sunken_horizontal_line() { return {Do::SunkenHorizontalLine}; }
constexpr Step maximum(int n) { return {Do::Maximum, nullptr, nullptr, {n}}; }
constexpr Step minimum(int n) { return {Do::Minimum, nullptr, nullptr, {n}}; }
// Through the generic property setter, as the form's value has always been set.
constexpr Step value(int n) { return {Do::Value, nullptr, nullptr, {n}}; }
constexpr Step alignment(const char* flag) { return {Do::Alignment, flag}; }
constexpr Step minimum_size(int w, int h) { return {Do::MinimumSize, nullptr, nullptr, {w, h}}; }
constexpr Step maximum_size(int w, int h) { return {Do::MaximumSize, nullptr, nullptr, {w, h}}; }
constexpr Step base_size(int w, int h) { return {Do::BaseSize, nullptr, nullptr, {w, h}}; }
constexpr Step style_sheet(const char* sheet) { return {Do::StyleSheet, sheet}; }
constexpr Step whole_row_selection() { return {Do::SelectRows}; }
constexpr Step empty_items(int count) { return {Do::EmptyItems, nullptr, nullptr, {count}}; }
// The group (parent Form, in no layout) is made right after its first member is named.
constexpr Step new_button_group(const char* group) { return {Do::NewButtonGroup, group}; }
constexpr Step button_group(const char* group) { return {Do::JoinButtonGroup, group}; }
// One column per header text: column count, no rows, an empty header item per column.
template <std::size_t N>
constexpr Step columns(const char* const (&headers)[N]) {
    return {Do::Columns, nullptr, nullptr, {int(N)}, headers, N};
}
constexpr Step last_vertical_section_not_stretched() { return {Do::LastVerticalSectionNotStretched}; }
constexpr Step stretch(int index, int factor) { return {Do::Stretch, nullptr, nullptr, {index, factor}}; }

// --- placement ---------------------------------------------------------------

enum class Into : unsigned char { Nothing, Box, Grid, FormRow, Tab };

struct Place {
    Into into = Into::Nothing;
    const char* target = nullptr;  // the layout, or the tab widget
    std::array<int, 4> cell = {};  // row, column, row span, column span; FormRow: row
    const char* role = nullptr;    // QFormLayout role
    bool after_content = false;
};

constexpr Place box(const char* layout) { return {Into::Box, layout}; }
constexpr Place grid(const char* layout, int row, int column, int row_span = 1, int column_span = 1) {
    return {Into::Grid, layout, {row, column, row_span, column_span}};
}
constexpr Place form_row(const char* layout, int row, const char* role) {
    return {Into::FormRow, layout, {row}, role};
}
// Appended with an empty title; the title comes from retranslateUi.
constexpr Place tab(const char* tab_widget) { return {Into::Tab, tab_widget}; }
constexpr Place after_content(Place place) {
    place.after_content = true;
    return place;
}

// --- texts --------------------------------------------------------------------

enum class Setter : unsigned char { Nothing, Title, Text, Placeholder, Items, Headers, TabTitle, Html, PlainText };

struct Text {
    Setter setter = Setter::Nothing;
    const char* value = nullptr;
    const char* const* list = nullptr;  // combo items or table headers, by index
    std::size_t count = 0;
    const char* owner = nullptr;  // the tab widget of a tab title
};

constexpr Text title(const char* value) { return {Setter::Title, value}; }
constexpr Text text(const char* value) { return {Setter::Text, value}; }
constexpr Text placeholder(const char* value) { return {Setter::Placeholder, value}; }
constexpr Text html(const char* value) { return {Setter::Html, value}; }
constexpr Text plain_text(const char* value) { return {Setter::PlainText, value}; }
template <std::size_t N>
constexpr Text items(const char* const (&values)[N]) {
    return {Setter::Items, nullptr, values, N};
}
template <std::size_t N>
constexpr Text headers(const char* const (&values)[N]) {
    return {Setter::Headers, nullptr, values, N};
}
// Set at the page's current index, so a page the host moved keeps its title.
constexpr Text tab_title(const char* tab_widget, const char* value) {
    return {Setter::TabTitle, value, nullptr, 0, tab_widget};
}

// --- rows -----------------------------------------------------------------

enum class RowKind : unsigned char { Object, Spacer, End };

struct Row {
    const char* name;              // object name and attribute name; End: the container
    const char* cls = nullptr;     // class in QtWidgets
    const char* parent = nullptr;  // "Form", an object name, or none: constructed without argument
    std::array<Step, 6> steps = {};
    Place place = {};
    std::array<Text, 2> texts = {};
    RowKind kind = RowKind::Object;
};

// A spacer item: a local of setupUi, no attribute and no name.
constexpr Row spacer(int width, int height, const char* horizontal, const char* vertical, Place place) {
    return {nullptr, "QSpacerItem", nullptr, {Step{Do::Nothing, horizontal, vertical, {width, height}}}, place,
            {}, RowKind::Spacer};
}

// Places the container `name` (its row said where), after the calls given.
constexpr Row end(const char* name, std::array<Step, 6> steps = {}, Text text = {}) {
    return {name, nullptr, nullptr, steps, {}, {text}, RowKind::End};
}

template <std::size_t N>
using Table = Row[N];

// --- the builder ------------------------------------------------------------

// A form's table as its builds run it, made once when the module starts: the
// rows in order, each with only the steps and texts it has, every name and
// text already a Python string, every container's end row matched with it.
// A build walks it front to back, makes no string and looks none up.
class Program : public ModuleExtension {
public:
    template <std::size_t N>
    explicit Program(const Table<N>& rows) : Program(rows, N) {}
    Program(const Row* rows, std::size_t count);

    struct Op {
        Do what;
        std::array<int, 4> n;
        PyObject* word;   // enumerator, text or object name
        PyObject* word2;  // second enumerator
    };
    struct Label {
        Setter setter;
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

// The names the builder uses itself, one member each.
#define APP_FORM_WORDS(X)                                                                                     \
    X(QtWidgets) X(QtCore) X(QSizePolicy) X(QSpacerItem) X(QButtonGroup) X(QTableWidgetItem) X(QFormLayout)   \
    X(QFrame) X(HLine) X(Sunken) X(QAbstractItemView) X(SelectRows) X(Qt) X(QSize) X(QMetaObject)              \
    X(QCoreApplication) X(translate) X(connectSlotsByName) X(retranslateUi) X(setObjectName) X(resize)          \
    X(setHorizontalStretch) X(setVerticalStretch) X(setHeightForWidth) X(sizePolicy) X(hasHeightForWidth)      \
    X(setSizePolicy) X(setChecked) X(setCheckable) X(setText) X(setContentsMargins) X(setSpacing)              \
    X(setLayoutDirection) X(setFrameShape) X(setFrameShadow) X(setMaximum) X(setMinimum) X(setProperty)         \
    X(setAlignment) X(setMinimumSize) X(setMaximumSize) X(setBaseSize) X(setStyleSheet) X(setSelectionBehavior) \
    X(addItem) X(addButton) X(setColumnCount) X(setRowCount) X(setHorizontalHeaderItem) X(verticalHeader)       \
    X(setStretchLastSection) X(setStretch) X(addWidget) X(addLayout) X(setWidget) X(setLayout) X(addTab)        \
    X(setWindowTitle) X(setTitle) X(setPlaceholderText) X(setHtml) X(setPlainText) X(setItemText)               \
    X(horizontalHeaderItem) X(setTabText) X(indexOf) X(Form) X(value)
#define APP_FORM_WORD_MEMBER(word) PyObject* word;
    struct Words {
        APP_FORM_WORDS(APP_FORM_WORD_MEMBER)
        PyObject* empty;
    };
#undef APP_FORM_WORD_MEMBER

    const Words& words() const { return words_; }
    const std::vector<Line>& lines() const { return lines_; }
    const Op& op(std::size_t i) const { return ops_[i]; }
    const Label& label(std::size_t i) const { return labels_[i]; }
    PyObject* listed(std::size_t i) const { return list_[i]; }

private:
    // A Python string kept by the program; null for no text.
    PyObject* keep(const char* text);
    // An object name; null for "Form", the widget given.
    PyObject* object_name(const char* name);

    std::vector<py::object> kept_;
    Words words_;
    std::vector<Line> lines_;
    std::vector<Op> ops_;
    std::vector<Label> labels_;
    std::vector<PyObject*> list_;
};

class Builder {
public:
    // For the form whose program the module made (see Program).
    Builder(const Call& call, py::handle self, py::handle form);

    // Form.setObjectName("Form") and Form.resize(width, height).
    void name_form(int width, int height);

    // setupUi's rows, in order.
    void build();

    // self.retranslateUi(Form), looked up on the form object so that a class
    // deriving from Ui_Form has its own version called.
    void retranslate_through_form_object();

    // self.<name>.<method>(number)
    void call(const char* name, const char* method, int number);

    // QtCore.QMetaObject.connectSlotsByName(Form)
    void connect_slots_by_name();

    // retranslateUi: the window title, then every text of the rows in order.
    void set_texts(const char* window_title);

private:
    using Line = Program::Line;

    void make(const Line& line);
    void apply(const Line& line, const Program::Op& op);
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
    py::object size(int width, int height) const;

    const Call& call_;
    const Program& program_;
    const Program::Words& w_;
    PyObject* globals_;
    py::handle self_;
    py::handle form_;
    // The line of setupUi's frame for the next step after the table.
    int next_line_ = 0;
};

}  // namespace app::form
