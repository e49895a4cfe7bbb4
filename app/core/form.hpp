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

#include "core/module.hpp"

#include <array>
#include <cstddef>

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

class Builder {
public:
    Builder(const Call& call, py::handle self, py::handle form);

    // Form.setObjectName("Form") and Form.resize(width, height).
    void name_form(int width, int height);

    // setupUi's rows, in order.
    template <std::size_t N>
    void build(const Table<N>& rows) {
        build(rows, N);
    }

    // self.retranslateUi(Form), looked up on the form object so that a class
    // deriving from Ui_Form has its own version called.
    void retranslate_through_form_object();

    // self.<name>.<method>(number)
    void call(const char* name, const char* method, int number);

    // QtCore.QMetaObject.connectSlotsByName(Form)
    void connect_slots_by_name();

    // retranslateUi: the window title, then every text of the rows in order.
    template <std::size_t N>
    void set_texts(const char* window_title, const Table<N>& rows) {
        set_texts(window_title, rows, N);
    }

private:
    void build(const Row* rows, std::size_t count);
    void set_texts(const char* window_title, const Row* rows, std::size_t count);

    void make(const Row& row);
    void apply(const Row& row, const Step& step);
    // Places the row's object, read from its attribute, or the local given.
    void place(const Row& row, py::handle local = py::handle());
    void set_text(const Row& row, const Text& text, py::handle translate);

    py::object object(const char* name);
    py::object qt(const char* module_name);
    py::object widgets(const char* cls);
    py::object enumerator(const char* module_name, const char* scope, const char* name);
    py::object size(int width, int height);

    const Call& call_;
    py::module_ module_;
    Strings& s_;
    py::handle self_;
    py::handle form_;
    // The line of setupUi's frame for the next step after the table.
    int next_line_ = 0;
};

}  // namespace app::form
