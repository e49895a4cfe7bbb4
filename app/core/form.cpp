#include "core/form.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace

Builder::Builder(const Call& call, py::handle self, py::handle form)
    : call_(call), module_(call.module()), s_(call.strings()), self_(self), form_(form) {}

py::object Builder::object(const char* name) {
    if (std::strcmp(name, "Form") == 0) return py::reinterpret_borrow<py::object>(form_);
    return self_.attr(s_(name));
}

py::object Builder::qt(const char* module_name) { return load_global(module_, s_(module_name)); }

py::object Builder::widgets(const char* cls) { return qt("QtWidgets").attr(s_(cls)); }

py::object Builder::enumerator(const char* module_name, const char* scope, const char* name) {
    return qt(module_name).attr(s_(scope)).attr(s_(name));
}

py::object Builder::size(int width, int height) { return qt("QtCore").attr(s_("QSize"))(width, height); }

void Builder::name_form(int width, int height) {
    call_.at(0);
    form_.attr(s_("setObjectName"))(s_("Form"));
    form_.attr(s_("resize"))(width, height);
}

void Builder::build(const Row* rows, std::size_t count) {
    // Containers waiting for their end row; they nest, so the innermost closes first.
    std::vector<const Row*> open;
    for (std::size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        // A failure names its table row (from 1) as the line of setupUi's frame.
        call_.at(int(i) + 1);
        if (row.kind == RowKind::End) {
            if (open.empty() || std::strcmp(open.back()->name, row.name) != 0)
                throw std::logic_error(std::string("form table: end(") + row.name + ") closes no open container");
            const Row& container = *open.back();
            open.pop_back();
            for (const Step& step : row.steps)
                if (step.what != Do::Nothing) apply(container, step);
            place(container);
        } else if (row.kind == RowKind::Spacer) {
            const Step& size = row.steps[0];
            py::object spacer_class = widgets("QSpacerItem");
            py::object horizontal = enumerator("QtWidgets", "QSizePolicy", size.word);
            py::object vertical = enumerator("QtWidgets", "QSizePolicy", size.word2);
            py::object spacer = spacer_class(size.n[0], size.n[1], horizontal, vertical);
            place(row, spacer);
        } else {
            make(row);
            if (row.place.after_content)
                open.push_back(&row);
            else
                place(row);
        }
    }
    if (!open.empty()) throw std::logic_error(std::string("form table: ") + open.back()->name + " is never placed");
    // The steps after the table take the lines after its rows.
    next_line_ = int(count) + 1;
}

void Builder::make(const Row& row) {
    // Attribute first, before any other call on it: later steps reach the
    // object through the form object, as the host will.
    py::object cls = widgets(row.cls);
    py::object made = row.parent ? cls(object(row.parent)) : cls();
    self_.attr(s_(row.name)) = made;
    for (const Step& step : row.steps)
        if (step.what != Do::Nothing && !follows_name(step.what)) apply(row, step);
    object(row.name).attr(s_("setObjectName"))(s_(row.name));
    for (const Step& step : row.steps)
        if (follows_name(step.what)) apply(row, step);
}

// Each case reads and calls what its statement does, in the order the
// statement does: `self.<name>` is read once per statement that names it.
void Builder::apply(const Row& row, const Step& step) {
    // self.<name>.<method>, one read of the attribute
    auto method = [&](const char* name) { return object(row.name).attr(s_(name)); };
    switch (step.what) {
    case Do::Nothing:
        break;
    case Do::SizePolicy: {
        py::object policy_class = widgets("QSizePolicy");
        py::object horizontal = enumerator("QtWidgets", "QSizePolicy", step.word);
        py::object vertical = enumerator("QtWidgets", "QSizePolicy", step.word2);
        py::object policy = policy_class(horizontal, vertical);
        policy.attr(s_("setHorizontalStretch"))(0);
        policy.attr(s_("setVerticalStretch"))(0);
        py::object set_height_for_width = policy.attr(s_("setHeightForWidth"));
        set_height_for_width(method("sizePolicy")().attr(s_("hasHeightForWidth"))());
        method("setSizePolicy")(policy);
        break;
    }
    case Do::SetChecked:
        method("setChecked")(bool(step.n[0]));
        break;
    case Do::SetCheckable:
        method("setCheckable")(bool(step.n[0]));
        break;
    case Do::EmptyText:
        method("setText")(s_(""));
        break;
    case Do::ContentsMargins:
        method("setContentsMargins")(step.n[0], step.n[1], step.n[2], step.n[3]);
        break;
    case Do::Spacing:
        method("setSpacing")(step.n[0]);
        break;
    case Do::LayoutDirection: {
        py::object set = method("setLayoutDirection");
        set(enumerator("QtCore", "Qt", step.word));
        break;
    }
    case Do::SunkenHorizontalLine: {
        py::object set_shape = method("setFrameShape");
        set_shape(enumerator("QtWidgets", "QFrame", "HLine"));
        py::object set_shadow = method("setFrameShadow");
        set_shadow(enumerator("QtWidgets", "QFrame", "Sunken"));
        break;
    }
    case Do::Maximum:
        method("setMaximum")(step.n[0]);
        break;
    case Do::Minimum:
        method("setMinimum")(step.n[0]);
        break;
    case Do::Value:
        method("setProperty")(s_("value"), step.n[0]);
        break;
    case Do::Alignment: {
        py::object set = method("setAlignment");
        set(enumerator("QtCore", "Qt", step.word));
        break;
    }
    case Do::MinimumSize:
    case Do::MaximumSize:
    case Do::BaseSize: {
        const char* name = step.what == Do::MinimumSize   ? "setMinimumSize"
                           : step.what == Do::MaximumSize ? "setMaximumSize"
                                                          : "setBaseSize";
        py::object set = method(name);
        set(size(step.n[0], step.n[1]));
        break;
    }
    case Do::StyleSheet:
        method("setStyleSheet")(s_(step.word));
        break;
    case Do::SelectRows: {
        py::object set = method("setSelectionBehavior");
        set(enumerator("QtWidgets", "QAbstractItemView", "SelectRows"));
        break;
    }
    case Do::EmptyItems:
        for (int i = 0; i < step.n[0]; ++i) method("addItem")(s_(""));
        break;
    case Do::NewButtonGroup: {
        py::object group = widgets("QButtonGroup")(form_);
        self_.attr(s_(step.word)) = group;
        object(step.word).attr(s_("setObjectName"))(s_(step.word));
    }
        [[fallthrough]];
    case Do::JoinButtonGroup: {
        // No id: Qt numbers the buttons itself, in joining order.
        py::object add = object(step.word).attr(s_("addButton"));
        add(object(row.name));
        break;
    }
    case Do::Columns:
        method("setColumnCount")(step.n[0]);
        method("setRowCount")(0);
        for (std::size_t i = 0; i < step.count; ++i) {
            py::object item = widgets("QTableWidgetItem")();
            method("setHorizontalHeaderItem")(i, item);
        }
        break;
    case Do::LastVerticalSectionNotStretched:
        method("verticalHeader")().attr(s_("setStretchLastSection"))(false);
        break;
    case Do::Stretch:
        method("setStretch")(step.n[0], step.n[1]);
        break;
    }
}

// The layout (or tab widget) and its method first, then the item: the order
// in which `self.<layout>.addWidget(self.<name>, ...)` reads them.
void Builder::place(const Row& row, py::handle local) {
    const Place& p = row.place;
    if (p.into == Into::Nothing) return;
    bool layout = row.cls && is_layout(row.cls);
    bool spacer = row.kind == RowKind::Spacer;
    auto item = [&] { return local ? py::reinterpret_borrow<py::object>(local) : object(row.name); };
    switch (p.into) {
    case Into::Nothing:
        break;
    case Into::Box: {
        py::object add = object(p.target).attr(s_(spacer ? "addItem" : layout ? "addLayout" : "addWidget"));
        add(item());
        break;
    }
    case Into::Grid: {
        py::object add = object(p.target).attr(s_(layout ? "addLayout" : "addWidget"));
        add(item(), p.cell[0], p.cell[1], p.cell[2], p.cell[3]);
        break;
    }
    case Into::FormRow: {
        py::object set = object(p.target).attr(s_(layout ? "setLayout" : "setWidget"));
        py::object role = enumerator("QtWidgets", "QFormLayout", p.role);
        set(p.cell[0], role, item());
        break;
    }
    case Into::Tab: {
        py::object add = object(p.target).attr(s_("addTab"));
        add(item(), s_(""));
        break;
    }
    }
}

void Builder::retranslate_through_form_object() {
    call_.at(next_line_++);
    self_.attr(s_("retranslateUi"))(form_);
}

void Builder::call(const char* name, const char* method, int number) {
    call_.at(next_line_++);
    object(name).attr(s_(method))(number);
}

void Builder::connect_slots_by_name() {
    call_.at(next_line_++);
    qt("QtCore").attr(s_("QMetaObject")).attr(s_("connectSlotsByName"))(form_);
}

void Builder::set_texts(const char* window_title, const Row* rows, std::size_t count) {
    call_.at(0);
    py::object translate = qt("QtCore").attr(s_("QCoreApplication")).attr(s_("translate"));
    py::object set_title = form_.attr(s_("setWindowTitle"));
    set_title(translate(s_("Form"), s_(window_title)));
    for (std::size_t i = 0; i < count; ++i) {
        // As in setupUi, a failure names its table row as the line.
        call_.at(int(i) + 1);
        for (const Text& text : rows[i].texts)
            if (text.setter != Setter::Nothing) set_text(rows[i], text, translate);
    }
}

void Builder::set_text(const Row& row, const Text& text, py::handle translate) {
    // Each setter is looked up before its text is translated.
    auto translated = [&](const char* value) { return translate(s_("Form"), s_(value)); };
    switch (text.setter) {
    case Setter::Nothing:
        break;
    case Setter::Title:
    case Setter::Text:
    case Setter::Placeholder:
    case Setter::Html:
    case Setter::PlainText: {
        const char* method = text.setter == Setter::Title         ? "setTitle"
                             : text.setter == Setter::Text        ? "setText"
                             : text.setter == Setter::Placeholder ? "setPlaceholderText"
                             : text.setter == Setter::Html        ? "setHtml"
                                                                  : "setPlainText";
        py::object set = object(row.name).attr(s_(method));
        set(translated(text.value));
        break;
    }
    case Setter::Items:
        for (std::size_t i = 0; i < text.count; ++i) {
            py::object set = object(row.name).attr(s_("setItemText"));
            set(i, translated(text.list[i]));
        }
        break;
    case Setter::Headers:
        for (std::size_t i = 0; i < text.count; ++i) {
            py::object item = object(row.name).attr(s_("horizontalHeaderItem"))(i);
            py::object set = item.attr(s_("setText"));
            set(translated(text.list[i]));
        }
        break;
    case Setter::TabTitle: {
        py::object set = object(text.owner).attr(s_("setTabText"));
        py::object index = object(text.owner).attr(s_("indexOf"))(object(row.name));
        set(index, translated(text.value));
        break;
    }
    }
}

}  // namespace app::form
