// The account settings form: cookie and wskey fields, the category and filter
// group, auto-join membership details, keyword lists, apply settings, the
// account name and the save button.
//
// The account window reaches every control by name and takes its snapshot of
// the controls by class in child order, so the creation order of this table is
// part of the stored data format: a row moved here moves a stored value.
#include "category_grid.hpp"
#include "core/form.hpp"
#include "core/module.hpp"

namespace {

using namespace app::form;

// Any eleven digits do; it has to fill the phone field's 11-digit input mask.
const char* const kSampleMobile = "13812345678";

// Choices shared by comboBox, for the account holder, and comboBox_2, for the child: index 0 is 男
// and index 1 is 女. Each box first gets two empty_item() calls, one for each entry here, and its
// texts come later through items(kSexes). A third entry therefore needs a third empty_item() in
// both rows. Qt selects the first item added to an empty combo box, so both boxes start at index 0
// with 男 showing, not with a blank choice. Swapping the entries would change that default and the
// meaning of an index kept elsewhere.
const char* const kSexes[] = {"男", "女"};

// clang-format off
const Row kBeforeCategories[] = {
//   object                class             parent          setupUi calls                                          placement                                          texts
    // Credentials group
    {"verticalLayout_5",   "QVBoxLayout",    "Form"},
    {"groupBox_5",         "QGroupBox",      "Form",         {},                                                    after_content(box("verticalLayout_5")),            {title("账号cookie")}},
    {"gridLayout_5",       "QGridLayout",    "groupBox_5",   {contents_margins(9, 9, 9, 9), spacing(6)}},
    {"label_17",           "QLabel",         "groupBox_5",   {},                                                    grid("gridLayout_5", 1, 0),                        {text("cookie:")}},
    {"label",              "QLabel",         "groupBox_5",   {},                                                    grid("gridLayout_5", 0, 0),                        {text("wskey:")}},
    {"lineEdit_2",         "QLineEdit",      "groupBox_5",   {},                                                    grid("gridLayout_5", 1, 1),                        {placeholder("pt_pin=***;pt_key=***;")}},
    {"lineEdit",           "QLineEdit",      "groupBox_5",   {},                                                    grid("gridLayout_5", 0, 1),                        {placeholder("pin=***;wskey=***;")}},
    {"pushButton_2",       "QPushButton",    "groupBox_5",   {},                                                    grid("gridLayout_5", 0, 2),                        {text("检测 wskey")}},
    {"pushButton_3",       "QPushButton",    "groupBox_5",   {},                                                    grid("gridLayout_5", 1, 2),                        {text("检测cookie")}},
    end("groupBox_5"),

    // Filter group, up to its category grid
    {"groupBox",           "QGroupBox",      "Form",         {},                                                    after_content(box("verticalLayout_5")),            {title("信息筛选")}},
    {"verticalLayout_2",   "QVBoxLayout",    "groupBox"},
    {"verticalLayout",     "QVBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_2"))},
};

// Starts inside verticalLayout, which kBeforeCategories opened together with groupBox and which is
// closed here. Because child order counts, creation order is not free even where the screen looks
// the same: the line edits of the whole form are made as lineEdit_2, lineEdit, lineEdit_3,
// lineEdit_5, lineEdit_4, lineEdit_6, lineEdit_7, lineEdit_8, cookie before wskey and birthday
// before phone. New controls of a class already in use shift those after them. spinBox_5 sets only
// a minimum, so with Qt's default maximum it takes 5 to 99. The closing stretches share
// horizontalLayout_6 as 2, 3 and 1 parts of 6: membership, keywords, right-hand column.
const Row kAfterCategories[] = {
//   object                class             parent          setupUi calls                                          placement                                          texts
    // Filter group: price ranges, trial-kind filters and sorting
    {"horizontalLayout",   "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout"))},
    {"gridLayout_4",       "QGridLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout"))},
    {"checkBox_18",        "QCheckBox",      "groupBox",     {},                                                    grid("gridLayout_4", 0, 0),                        {text("商品价格筛选")}},
    {"spinBox_1",          "QSpinBox",       "groupBox",     {maximum(9999999)},                                    grid("gridLayout_4", 0, 1)},
    {"label_2",            "QLabel",         "groupBox",     {alignment("AlignCenter")},                            grid("gridLayout_4", 0, 2),                        {text("-")}},
    // The maximum first: Qt's default of 99 would cut the value.
    {"spinBox_2",          "QSpinBox",       "groupBox",     {maximum(999999), value(99999)},                       grid("gridLayout_4", 0, 3, 1, 2)},
    {"checkBox_19",        "QCheckBox",      "groupBox",     {},                                                    grid("gridLayout_4", 1, 0),                        {text("付费价格筛选")}},
    {"spinBox_3",          "QSpinBox",       "groupBox",     {maximum(9999999)},                                    grid("gridLayout_4", 1, 1)},
    {"spinBox_4",          "QSpinBox",       "groupBox",     {maximum(999999), value(99999)},                       grid("gridLayout_4", 1, 3, 1, 2)},
    {"label_3",            "QLabel",         "groupBox",     {alignment("AlignCenter")},                            grid("gridLayout_4", 1, 2),                        {text("-")}},
    end("gridLayout_4"),
    spacer(40, 20, "Expanding", "Minimum",                                                                          box("horizontalLayout")),
    {"gridLayout",         "QGridLayout",    nullptr,        {spacing(6)},                                          after_content(box("horizontalLayout"))},
    {"horizontalLayout_3", "QHBoxLayout",    nullptr,        {},                                                    after_content(grid("gridLayout", 0, 1))},
    {"label_5",            "QLabel",         "groupBox",     {size_policy("Minimum", "Preferred")},                 box("horizontalLayout_3"),                         {text("过滤设置：")}},
    {"checkBox",           "QCheckBox",      "groupBox",     {checked()},                                           box("horizontalLayout_3"),                         {text("过滤付费试")}},
    {"checkBox_20",        "QCheckBox",      "groupBox",     {},                                                    box("horizontalLayout_3"),                         {text("过滤闪电试")}},
    {"checkBox_21",        "QCheckBox",      "groupBox",     {checked()},                                           box("horizontalLayout_3"),                         {text("过滤种草试")}},
    {"checkBox_22",        "QCheckBox",      "groupBox",     {},                                                    box("horizontalLayout_3"),                         {text("过滤Plus")}},
    end("horizontalLayout_3"),
    {"horizontalLayout_7", "QHBoxLayout",    nullptr,        {},                                                    after_content(grid("gridLayout", 1, 1))},
    {"label_7",            "QLabel",         "groupBox",     {size_policy("Minimum", "Preferred")},                 box("horizontalLayout_7"),                         {text("排序设置：")}},
    {"radioButton_3",      "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), checked(), new_button_group("buttonGroup_3")},
                                                                                                                    box("horizontalLayout_7"),                         {text("商品价格↓")}},
    {"radioButton_4",      "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), button_group("buttonGroup_3")},
                                                                                                                    box("horizontalLayout_7"),                         {text("中奖概率↓")}},
    {"radioButton_6",      "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), button_group("buttonGroup_3")},
                                                                                                                    box("horizontalLayout_7"),                         {text("商品数量↓")}},
    end("horizontalLayout_7"),
    end("gridLayout"),
    end("horizontalLayout"),
    end("verticalLayout"),
    end("groupBox"),

    // Lower row
    {"horizontalLayout_6", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_5"))},

    // Auto-join membership group; unchecked only after checkable, which checks it
    {"groupBox_3",         "QGroupBox",      "Form",         {checkable(), checked(false)},                         after_content(box("horizontalLayout_6")),          {title("自动入会")}},
    {"formLayout",         "QFormLayout",    "groupBox_3"},
    {"label_11",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 1, "LabelRole"),            {text("姓名：")}},
    {"lineEdit_3",         "QLineEdit",      "groupBox_3",   {empty_text()},                                        form_row("formLayout", 1, "FieldRole"),            {placeholder("周子墨")}},
    {"label_12",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 2, "LabelRole"),            {text("性别：")}},
    {"comboBox",           "QComboBox",      "groupBox_3",   {empty_item(), empty_item()},                          form_row("formLayout", 2, "FieldRole"),            {items(kSexes)}},
    {"label_8",            "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 3, "LabelRole"),            {text("生日：")}},
    {"lineEdit_5",         "QLineEdit",      "groupBox_3",   {},                                                    form_row("formLayout", 3, "FieldRole"),            {text("1988-12-08"), placeholder("1989-11-23")}},
    {"label_6",            "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 4, "LabelRole"),            {text("手机：")}},
    {"lineEdit_4",         "QLineEdit",      "groupBox_3",   {},                                                    form_row("formLayout", 4, "FieldRole"),            {text(kSampleMobile), placeholder(kSampleMobile)}},
    {"line_2",             "QFrame",         "groupBox_3",   {frame_shape("HLine"), frame_shadow("Sunken")},        form_row("formLayout", 5, "SpanningRole")},
    {"label_15",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 6, "FieldRole"),            {text("宝宝信息")}},
    {"label_9",            "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 7, "LabelRole"),            {text("姓名：")}},
    {"lineEdit_6",         "QLineEdit",      "groupBox_3",   {empty_text()},                                        form_row("formLayout", 7, "FieldRole"),            {placeholder("周墨")}},
    {"label_13",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 8, "LabelRole"),            {text("性别：")}},
    {"comboBox_2",         "QComboBox",      "groupBox_3",   {empty_item(), empty_item()},                          form_row("formLayout", 8, "FieldRole"),            {items(kSexes)}},
    {"label_14",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 9, "LabelRole"),            {text("生日：")}},
    {"lineEdit_7",         "QLineEdit",      "groupBox_3",   {},                                                    form_row("formLayout", 9, "FieldRole"),            {text("2021-12-08"), placeholder("1989-11-23")}},
    // The heading of row 0, made last.
    {"label_18",           "QLabel",         "groupBox_3",   {},                                                    form_row("formLayout", 0, "FieldRole"),            {text("账号主信息")}},
    end("groupBox_3"),

    // Keyword group
    {"groupBox_2",         "QGroupBox",      "Form",         {size_policy("Expanding", "Fixed"), minimum_size(170, 240), maximum_size(999, 999)},
                                                                                                                    after_content(box("horizontalLayout_6")),          {title("关键词过滤")}},
    {"gridLayout_2",       "QGridLayout",    "groupBox_2"},
    {"checkBox_25",        "QCheckBox",      "groupBox_2",   {},                                                    grid("gridLayout_2", 0, 0),                        {text("仅包含")}},
    {"checkBox_26",        "QCheckBox",      "groupBox_2",   {},                                                    grid("gridLayout_2", 0, 1),                        {text("仅过滤")}},
    {"plainTextEdit",      "QPlainTextEdit", "groupBox_2",   {},                                                    grid("gridLayout_2", 1, 0),                        {placeholder("一行一个词")}},
    {"plainTextEdit_2",    "QPlainTextEdit", "groupBox_2",   {},                                                    grid("gridLayout_2", 1, 1),                        {placeholder("一行一个词")}},
    end("groupBox_2"),

    // Right-hand column: apply settings
    {"verticalLayout_4",   "QVBoxLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout_6"))},
    {"groupBox_4",         "QGroupBox",      "Form",         {},                                                    after_content(box("verticalLayout_4")),            {title("申请设置")}},
    {"formLayout_2",       "QFormLayout",    "groupBox_4"},
    {"label_10",           "QLabel",         "groupBox_4",   {},                                                    form_row("formLayout_2", 0, "LabelRole"),          {text("申请间隔：")}},
    {"horizontalLayout_5", "QHBoxLayout",    nullptr,        {spacing(15)},                                         after_content(form_row("formLayout_2", 0, "FieldRole"))},
    // Checked while still in no group would clear radioButton_7 later: Qt makes
    // ungrouped sibling radio buttons exclusive. Both are in groups when checked.
    {"radioButton",        "QRadioButton",   "groupBox_4",   {empty_text(), checked(), new_button_group("buttonGroup")},
                                                                                                                    box("horizontalLayout_5")},
    {"spinBox_5",          "QSpinBox",       "groupBox_4",   {minimum(5), value(5)},                                box("horizontalLayout_5")},
    {"label_4",            "QLabel",         "groupBox_4",   {size_policy("Preferred", "Fixed")},                   box("horizontalLayout_5"),                         {text("秒")}},
    end("horizontalLayout_5"),
    {"radioButton_2",      "QRadioButton",   "groupBox_4",   {button_group("buttonGroup")},                         form_row("formLayout_2", 1, "FieldRole"),          {text(" 5 - 60秒随机")}},
    {"line_3",             "QFrame",         "groupBox_4",   {frame_shape("HLine"), frame_shadow("Sunken")},        form_row("formLayout_2", 2, "SpanningRole")},
    {"label_16",           "QLabel",         "groupBox_4",   {},                                                    form_row("formLayout_2", 3, "LabelRole"),          {text("数量控制：")}},
    {"radioButton_5",      "QRadioButton",   "groupBox_4",   {new_button_group("buttonGroup_2")},                   form_row("formLayout_2", 3, "FieldRole"),          {text("自动扩充至300")}},
    {"radioButton_7",      "QRadioButton",   "groupBox_4",   {checked(), button_group("buttonGroup_2")},            form_row("formLayout_2", 4, "FieldRole"),          {text("只申请符合项")}},
    end("groupBox_4"),

    // Right-hand column: account name and save button
    {"horizontalLayout_8", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_4"))},
    {"label_19",           "QLabel",         "Form",         {},                                                    box("horizontalLayout_8"),                         {text("账号自定义名称")}},
    {"lineEdit_8",         "QLineEdit",      "Form",         {},                                                    box("horizontalLayout_8")},
    end("horizontalLayout_8"),
    {"pushButton",         "QPushButton",    "Form",         {size_policy("Expanding", "Expanding")},               box("verticalLayout_4"),                           {text("保存")}},
    end("verticalLayout_4"),
    end("horizontalLayout_6", {stretch(0, 2), stretch(1, 3), stretch(2, 1)}),
};
// clang-format on

const Form kForm = {
    744, 529,  // size
    "账号配置",  // window title
    {kBeforeCategories, kCategoryGrid, kAfterCategories},
    {},
};

// Passes the settings form to form_module as data. The last member of kForm is empty because no
// call has to follow the texts: this form has no tab widget whose page must be chosen.
// kCategoryGrid is the same table that deskform.cpp uses, and both forms make groupBox and
// verticalLayout ahead of it, so keep those two names when rows before the grid change. An edit to
// the grid reaches both windows, and a control added to it here also comes before the check boxes
// of kAfterCategories in creation order, which the stored snapshot depends on.
void body(py::module_ m) { form_module(m, kForm); }

}  // namespace

// Makes this form a module of its own, so an object name means something only together with its
// module. Several names are shared with deskform but stand for other controls: checkBox filters
// paid trials here and Plus offers there, while checkBox_22 is the reverse; lineEdit holds the
// wskey here and the report keyword there; pushButton saves here and queries there; buttonGroup_3
// joins the sort buttons here and the run modes there. Code that copies settings between the two
// windows has to map such names one by one, since a loop over equal names would swap the two
// filters.
APP_MODULE(profileform, nullptr, body)
