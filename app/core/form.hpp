// A form is data: an ordered table of its objects, run by a shared builder.
//
// Each row is one object in creation order: its object name (also the attribute
// of the form object), its class in QtWidgets, the constructor argument, its
// setupUi calls in order, where it is placed and the texts retranslateUi sets.
// The builder makes each call as the Python statement it stands for would:
// every object is reached through its attribute on the form object, and
// QtWidgets and QtCore are looked up in the form module's namespace at each use,
// so a host or a test may replace them. Nothing is caught: the first failing
// call ends setupUi or retranslateUi, leaving what was built so far in place.
//
// Rules the builder applies to every row:
// - construction (parent, or no argument), then the row's calls that come
//   before the name, then setObjectName, then those marked `after_name` (combo
//   items, button groups, table columns), then the placement;
// - a row placed `after_content` is a container (group box, tab page, nested
//   layout): it is placed at its `end` row, once its content is built; an end
//   row may first make calls on it (stretch factors) and carries the title a
//   tab page gets after the texts of its content;
// - retranslateUi sets the window title, then every text of the table in row
//   order, each through QtCore.QCoreApplication.translate with the context "Form".
//
// A failing row shows as the line of setupUi's (or retranslateUi's) frame: its
// number counted from 1 over the whole table, whatever pieces it is made of.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <vector>

namespace app::form {

namespace py = pybind11;

// --- arguments of setupUi calls ------------------------------------------------

enum class Type : unsigned char { None, Int, Bool, Text, Qt, Enumerator, Size };

// A number, a flag or a text, passed as it is; or an object the call reads or
// makes at its turn, after its method is looked up, as its statement does:
// QtCore.Qt.<word>, QtWidgets.<scope>.<word> or QtCore.QSize(number, number2).
struct Arg {
    Type type = Type::None;
    int number = 0;
    int number2 = 0;
    const char* word = nullptr;
    const char* scope = nullptr;

    constexpr Arg() = default;
    constexpr Arg(int n) : type(Type::Int), number(n) {}
    constexpr Arg(bool on) : type(Type::Bool), number(on) {}
    constexpr Arg(const char* text) : type(Type::Text), word(text) {}
    constexpr Arg(Type type, int number, int number2, const char* word, const char* scope)
        : type(type), number(number), number2(number2), word(word), scope(scope) {}
};

constexpr Arg qt(const char* enumerator) { return {Type::Qt, 0, 0, enumerator, nullptr}; }
constexpr Arg enumerator(const char* widgets_class, const char* name) {
    return {Type::Enumerator, 0, 0, name, widgets_class};
}
constexpr Arg qsize(int width, int height) { return {Type::Size, width, height, nullptr, nullptr}; }

// --- setupUi calls ---------------------------------------------------------

// Calls that are more than one method with its arguments.
enum class Special : unsigned char {
    None,
    // A new QSizePolicy of the two enumerators, both stretch factors 0 and
    // the widget's own height-for-width flag carried over.
    SizePolicy,
    // The group (parent Form, in no layout) is made as the step's object
    // when its first member has its name; each member then joins it.
    NewButtonGroup,
    JoinButtonGroup,
    // Column count, no rows, an empty header item per column.
    Columns,
    LastVerticalSectionNotStretched,
};

// self.<object>.<method>(args...), unless special.
struct Step {
    const char* method = nullptr;  // a button group: the group's object name
    std::array<Arg, 4> args = {};
    Special special = Special::None;
    bool after_name = false;
};

constexpr Step step(const char* method, Arg a = {}, Arg b = {}, Arg c = {}, Arg d = {}) {
    return {method, {a, b, c, d}};
}
constexpr Step after_name(Step step) {
    step.after_name = true;
    return step;
}

constexpr Step checked(bool on = true) { return step("setChecked", on); }
constexpr Step checkable() { return step("setCheckable", true); }
constexpr Step empty_text() { return step("setText", ""); }
constexpr Step contents_margins(int left, int top, int right, int bottom) {
    return step("setContentsMargins", left, top, right, bottom);
}
constexpr Step spacing(int n) { return step("setSpacing", n); }
constexpr Step layout_direction(const char* direction) { return step("setLayoutDirection", qt(direction)); }
constexpr Step frame_shape(const char* shape) { return step("setFrameShape", enumerator("QFrame", shape)); }
constexpr Step frame_shadow(const char* shadow) { return step("setFrameShadow", enumerator("QFrame", shadow)); }
constexpr Step maximum(int n) { return step("setMaximum", n); }
constexpr Step minimum(int n) { return step("setMinimum", n); }
// Through the generic property setter, as the form's value has always been set.
constexpr Step value(int n) { return step("setProperty", "value", n); }
constexpr Step alignment(const char* flag) { return step("setAlignment", qt(flag)); }
constexpr Step minimum_size(int w, int h) { return step("setMinimumSize", qsize(w, h)); }
constexpr Step maximum_size(int w, int h) { return step("setMaximumSize", qsize(w, h)); }
constexpr Step base_size(int w, int h) { return step("setBaseSize", qsize(w, h)); }
constexpr Step style_sheet(const char* sheet) { return step("setStyleSheet", sheet); }
constexpr Step selection_behavior(const char* behavior) {
    return step("setSelectionBehavior", enumerator("QAbstractItemView", behavior));
}
constexpr Step empty_item() { return after_name(step("addItem", "")); }
constexpr Step stretch(int index, int factor) { return step("setStretch", index, factor); }
constexpr Step current_index(int index) { return step("setCurrentIndex", index); }

constexpr Step size_policy(const char* horizontal, const char* vertical) {
    Step made = step(nullptr, enumerator("QSizePolicy", horizontal), enumerator("QSizePolicy", vertical));
    made.special = Special::SizePolicy;
    return made;
}
constexpr Step new_button_group(const char* group) {
    Step made = after_name(step(group));
    made.special = Special::NewButtonGroup;
    return made;
}
constexpr Step button_group(const char* group) {
    Step made = after_name(step(group));
    made.special = Special::JoinButtonGroup;
    return made;
}
// One column per header text; the texts come from retranslateUi.
template <std::size_t N>
constexpr Step columns(const char* const (&)[N]) {
    Step made = after_name(step(nullptr, int(N)));
    made.special = Special::Columns;
    return made;
}
constexpr Step last_vertical_section_not_stretched() {
    Step made = after_name(step(nullptr));
    made.special = Special::LastVerticalSectionNotStretched;
    return made;
}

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

enum class TextKind : unsigned char { Nothing, Plain, Items, Headers, TabTitle };

// Plain: self.<object>.<setter>(translate("Form", value)).
struct Text {
    TextKind kind = TextKind::Nothing;
    const char* setter = nullptr;
    const char* value = nullptr;
    const char* const* list = nullptr;  // combo items or table headers, by index
    std::size_t count = 0;
    const char* owner = nullptr;  // the tab widget of a tab title
};

constexpr Text translated(const char* setter, const char* value) { return {TextKind::Plain, setter, value}; }
constexpr Text title(const char* value) { return translated("setTitle", value); }
constexpr Text text(const char* value) { return translated("setText", value); }
constexpr Text placeholder(const char* value) { return translated("setPlaceholderText", value); }
constexpr Text html(const char* value) { return translated("setHtml", value); }
constexpr Text plain_text(const char* value) { return translated("setPlainText", value); }
template <std::size_t N>
constexpr Text items(const char* const (&values)[N]) {
    return {TextKind::Items, nullptr, nullptr, values, N};
}
template <std::size_t N>
constexpr Text headers(const char* const (&values)[N]) {
    return {TextKind::Headers, nullptr, nullptr, values, N};
}
// Set at the page's current index, so a page the host moved keeps its title.
constexpr Text tab_title(const char* tab_widget, const char* value) {
    return {TextKind::TabTitle, nullptr, value, nullptr, 0, tab_widget};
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

// A spacer item: a local of setupUi, no attribute and no name. Its one step
// holds the constructor's arguments.
constexpr Row spacer(int width, int height, const char* horizontal, const char* vertical, Place place) {
    return {nullptr,
            "QSpacerItem",
            nullptr,
            {step(nullptr, width, height, enumerator("QSizePolicy", horizontal), enumerator("QSizePolicy", vertical))},
            place,
            {},
            RowKind::Spacer};
}

// Places the container `name` (its row said where), after the calls given.
constexpr Row end(const char* name, std::array<Step, 6> steps = {}, Text text = {}) {
    return {name, nullptr, nullptr, steps, {}, {text}, RowKind::End};
}

// Consecutive rows of a table; a table is its pieces run in order, so rows
// that forms share are written once.
struct Piece {
    const Row* rows;
    std::size_t count;

    template <std::size_t N>
    constexpr Piece(const Row (&rows)[N]) : rows(rows), count(N) {}
};

// setupUi after retranslateUi: self.<object>.<step>.
struct Then {
    const char* object;
    Step step;
};

// What makes one form module's Ui_Form.
struct Form {
    int width, height;
    const char* window_title;
    std::vector<Piece> table;
    std::vector<Then> after_texts;
};

// The statements of a form module: `from PyQt5 import QtCore, QtGui, QtWidgets`,
// then `class Ui_Form` whose setupUi and retranslateUi run `form`. Every name
// and text of the form becomes the module's own string here, once.
void form_module(py::module_ module, const Form& form);

}  // namespace app::form
