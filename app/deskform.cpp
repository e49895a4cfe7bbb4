// The main window form: the filter section with the run controls, the keyword
// lists, the product preview and the operation log above a tab widget of seven
// pages (offers waiting, applied, won, report search, accounts, thread log,
// instructions).
//
// The host reaches every object by name and walks some of them in child order,
// so the creation order of this table is part of what the host relies on.
#include "category_grid.hpp"
#include "core/form.hpp"
#include "core/module.hpp"

#ifndef APP_TOOL_PAGE_ADDRESS
#error "APP_TOOL_PAGE_ADDRESS (the build setting of that name) must be defined"
#endif

namespace {

using namespace app::form;

// Headers of tableWidget on the first page, in column order. The array is used twice, by columns()
// among the setupUi calls and by headers() among the texts, so both have to name the same array.
// The twelve entries are columns 0 to 11: the picture is column 8, the product id 9, the kind 10
// and the application state 11. Code that reaches cells by number has to change with an entry
// inserted before the one it uses. The ‰ in the sixth title sets the unit to thousandths, so a
// chance of 0.5% reads as 5 there.
const char* const kWaitingHeaders[] = {"商品名称", "商品价格", "试用价格", "份数",   "申请人数", "中奖率‰",
                                       "开始时间", "结束时间", "图片",     "商品id", "类型",     "申请状态"};
// Headers of tableWidget_2, the page titled 申请中. The five columns are not simply the first five of
// kWaitingHeaders: only the name at 0 and the price at 1 keep their places. Column 2 is the draw
// time here but the trial price there, the picture is 3 instead of 8, and the product id is 4
// instead of 9. A row moved from the waiting table to this one therefore has to be mapped column
// by column, not copied by number.
const char* const kAppliedHeaders[] = {"商品名称", "价格", "开奖时间", "图片", "商品id"};
// Headers of tableWidget_3, the page titled 已中选: product 0, picture 1, id 2. The wording differs
// from the two tables above even where the subject is the same, 商品 for 商品名称 and id for 商品id, so a
// search by title has to use this table's own words. The table enters horizontalLayout_10 before
// verticalLayout_8 does, which puts the two query buttons beside it; the spacer under them takes
// the spare height, so the buttons stay at the top.
const char* const kWonHeaders[] = {"商品", "图片", "id"};
// Headers of tableWidget_6 on the report search page: product 0, address 1, time 2. The numbers in
// the object names do not follow the pages: the fourth page, tab_4, holds tableWidget_6, the fifth
// holds tableWidget_5, and no row here is called tableWidget_4. Look a table up by its row, not by
// counting tabs. SelectRows makes a click on one cell select its whole row, so a selection covers
// columns 0 to 2 together and the address can be read from whichever cell was clicked.
const char* const kReportHeaders[] = {"商品", "地址", "时间"};
// Headers of tableWidget_5 on the account page: nickname 0, cookie 1, validity 2. This array,
// kWonHeaders and kReportHeaders all have three entries, so a mix-up between them still gives a
// table of the right width and shows only in the titles; check the name in columns() and in
// headers() when a row is copied. As in the report table, whole rows are selected, so the nickname
// and the cookie of one account are always selected together.
const char* const kAccountHeaders[] = {"昵称", "wapCookie", "有效性"};

// Rich text for textBrowser_2 on the report page, set through html() and not text(). The adjacent
// literals join into one string, and a line break exists only where a piece ends in \n. The split
// inside the paragraph's style attribute has none: the space after -qt-block-indent:0; keeps that
// declaration apart from text-indent on the next piece, so both pieces must stay in this order.
// Quotes inside the markup are escaped, and the font family sits in single quotes because the
// style attribute around it already uses double ones.
const char* const kCredit =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400; font-style:normal;\">\n"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
    "text-indent:0px;\">感谢kelvaro大佬提供的接口！</p></body></html>";

// Help text of plainTextEdit_3, set with plain_text(), so markup would show as typed and the
// numbers are ordinary characters, not a list. A lone \n piece makes an empty line; the last piece
// ends without one, so the editor gets no empty line at the end. The text sends the reader to the
// tool below, which is the label and lineEdit_3 that follow the editor in verticalLayout_14;
// moving those rows above it would make the sentence wrong. It also calls the cookie required and
// wskey optional, so a change to those rules has to be repeated here.
const char* const kInstructions =
    "使用前先添加账号\n"
    "\n"
    "可配置wskey，请自行使用抓包工具获取，也可不配置此参数，直接使用cookie登陆。在cookie失效时若wskey在有效期内会自动更新cookie。\n"
    "\n"
    "cookie为必要项。从wskey转换的cookie失效较短，但失效时会自动更新，使用短信登陆的cookie有效期为1个月。可自己在网页上登陆抓包，或使用下面的工具（安卓端软件）进行抓包提取。\n"
    "\n"
    "注意：\n"
    "1、如果出现异常，请终止运行后，再试，如果未响应，请重启程序。\n"
    "2、申请尽量间隔20小时以上，以防出现空数据响应。\n"
    "3、入会信息采用新接口，不用填写任何数据了。勾选自动入会即可。";

// clang-format off
const Row kBeforeCategories[] = {
//   object                 class             parent          setupUi calls                                          placement                                          texts
    {"verticalLayout_3",    "QVBoxLayout",    "Form"},
    {"horizontalLayout_2",  "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_3"))},
    {"verticalLayout_2",    "QVBoxLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout_2"))},

    // Filter section, up to its category grid
    {"groupBox",            "QGroupBox",      "Form",         {size_policy("Preferred", "Fixed"), minimum_size(0, 240)},
                                                                                                                     after_content(box("verticalLayout_2")),            {title("信息筛选")}},
    {"verticalLayout",      "QVBoxLayout",    "groupBox"},
};

// Carries on after the category grid, inside groupBox and verticalLayout from kBeforeCategories.
// Every row placed with after_content has a later end row of the same name, and the pairs nest
// like brackets; the ends of groupBox, verticalLayout_2 and horizontalLayout_2 close rows of that
// first table. Grid cells give row, column and optional spans: 0, 3, 1, 2 is row 0, columns 3 and
// 4. Rows stand in creation order, not screen order, so spinBox_2 comes before spinBox_1 although
// it is shown to its right. Stretch counts layout items from zero: in horizontalLayout_9, 0 is
// label_4 and 1 is comboBox_2.
const Row kAfterCategories[] = {
//   object                 class             parent          setupUi calls                                          placement                                          texts
    // Filter section: price ranges and trial-kind switches
    {"horizontalLayout",    "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout"))},
    {"gridLayout_4",        "QGridLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout"))},
    {"checkBox_19",         "QCheckBox",      "groupBox",     {},                                                    grid("gridLayout_4", 1, 0),                        {text("付费价格筛选")}},
    {"label_3",             "QLabel",         "groupBox",     {alignment("AlignCenter")},                            grid("gridLayout_4", 1, 2),                        {text("-")}},
    // The maximum first: Qt's default of 99 would cut the value.
    {"spinBox_2",           "QSpinBox",       "groupBox",     {maximum(999999), value(99999)},                       grid("gridLayout_4", 0, 3, 1, 2)},
    {"label_2",             "QLabel",         "groupBox",     {alignment("AlignCenter")},                            grid("gridLayout_4", 0, 2),                        {text("-")}},
    {"spinBox_1",           "QSpinBox",       "groupBox",     {maximum(9999999)},                                    grid("gridLayout_4", 0, 1)},
    {"spinBox_4",           "QSpinBox",       "groupBox",     {maximum(999999), value(99999)},                       grid("gridLayout_4", 1, 3, 1, 2)},
    {"checkBox_18",         "QCheckBox",      "groupBox",     {},                                                    grid("gridLayout_4", 0, 0),                        {text("商品价格筛选")}},
    {"spinBox_3",           "QSpinBox",       "groupBox",     {maximum(9999999)},                                    grid("gridLayout_4", 1, 1)},
    end("gridLayout_4"),
    spacer(40, 20, "Expanding", "Minimum",                                                                           box("horizontalLayout")),
    {"gridLayout_2",        "QGridLayout",    nullptr,        {spacing(6)},                                          after_content(box("horizontalLayout"))},
    {"horizontalLayout_3",  "QHBoxLayout",    nullptr,        {},                                                    after_content(grid("gridLayout_2", 0, 1))},
    {"label_5",             "QLabel",         "groupBox",     {size_policy("Minimum", "Preferred")},                 box("horizontalLayout_3"),                         {text("过滤设置：")}},
    {"checkBox_22",         "QCheckBox",      "groupBox",     {checked()},                                           box("horizontalLayout_3"),                         {text("过滤付费试")}},
    {"checkBox_20",         "QCheckBox",      "groupBox",     {},                                                    box("horizontalLayout_3"),                         {text("过滤闪电试")}},
    {"checkBox_21",         "QCheckBox",      "groupBox",     {checked()},                                           box("horizontalLayout_3"),                         {text("过滤种草试")}},
    {"checkBox",            "QCheckBox",      "groupBox",     {},                                                    box("horizontalLayout_3"),                         {text("过滤Plus")}},
    end("horizontalLayout_3"),

    // Filter section: sort row, then the run row; each preselected button is
    // checked while its siblings of the other group are already grouped, so
    // Qt's exclusivity of ungrouped siblings touches neither.
    {"horizontalLayout_7",  "QHBoxLayout",    nullptr,        {},                                                    after_content(grid("gridLayout_2", 1, 1))},
    {"label_7",             "QLabel",         "groupBox",     {size_policy("Minimum", "Preferred")},                 box("horizontalLayout_7"),                         {text("排序设置：")}},
    {"radioButton_3",       "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), checked(), new_button_group("buttonGroup_4")},
                                                                                                                     box("horizontalLayout_7"),                         {text("商品价格↓")}},
    {"radioButton_4",       "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), button_group("buttonGroup_4")},
                                                                                                                     box("horizontalLayout_7"),                         {text("中奖概率↓")}},
    {"radioButton_6",       "QRadioButton",   "groupBox",     {size_policy("Expanding", "Fixed"), button_group("buttonGroup_4")},
                                                                                                                     box("horizontalLayout_7"),                         {text("商品数量↓")}},
    end("horizontalLayout_7"),
    end("gridLayout_2"),
    end("horizontalLayout"),
    {"line_2",              "QFrame",         "groupBox",     {frame_shape("HLine"), frame_shadow("Sunken")},        box("verticalLayout")},
    {"horizontalLayout_9",  "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout"))},
    {"label_4",             "QLabel",         "groupBox",     {size_policy("Fixed", "Preferred")},                   box("horizontalLayout_9"),                         {text("账号")}},
    {"comboBox_2",          "QComboBox",      "groupBox",     {},                                                    box("horizontalLayout_9")},
    spacer(20, 20, "Expanding", "Minimum",                                                                           box("horizontalLayout_9")),
    {"pushButton_14",       "QPushButton",    "groupBox",     {},                                                    box("horizontalLayout_9"),                         {text("开始运行")}},
    {"pushButton_15",       "QPushButton",    "groupBox",     {},                                                    box("horizontalLayout_9"),                         {text("编辑配置")}},
    {"radioButton",         "QRadioButton",   "groupBox",     {new_button_group("buttonGroup_3")},                   box("horizontalLayout_9"),                         {text("单线运行")}},
    {"radioButton_2",       "QRadioButton",   "groupBox",     {checked(), button_group("buttonGroup_3")},            box("horizontalLayout_9"),                         {text("循环运行")}},
    {"radioButton_5",       "QRadioButton",   "groupBox",     {button_group("buttonGroup_3")},                       box("horizontalLayout_9"),                         {text("批量运行")}},
    // The spare width goes to the account chooser.
    end("horizontalLayout_9", {stretch(0, 1), stretch(1, 12)}),
    end("groupBox"),
    end("verticalLayout_2"),

    // Keyword lists, product preview and operation log
    {"groupBox_2",          "QGroupBox",      "Form",         {size_policy("Fixed", "Fixed"), minimum_size(170, 240), maximum_size(170, 240)},
                                                                                                                     after_content(box("horizontalLayout_2")),          {title("关键词过滤")}},
    {"gridLayout",          "QGridLayout",    "groupBox_2"},
    {"checkBox_25",         "QCheckBox",      "groupBox_2",   {},                                                    grid("gridLayout", 0, 0),                          {text("仅包含")}},
    {"checkBox_26",         "QCheckBox",      "groupBox_2",   {},                                                    grid("gridLayout", 0, 1),                          {text("仅过滤")}},
    {"plainTextEdit",       "QPlainTextEdit", "groupBox_2",   {},                                                    grid("gridLayout", 1, 0),                          {placeholder("一行一个词")}},
    {"plainTextEdit_2",     "QPlainTextEdit", "groupBox_2",   {},                                                    grid("gridLayout", 1, 1),                          {placeholder("一行一个词")}},
    end("groupBox_2"),
    {"groupBox_4",          "QGroupBox",      "Form",         {size_policy("Fixed", "Fixed"), minimum_size(240, 0), maximum_size(240, 240), base_size(0, 0)},
                                                                                                                     after_content(box("horizontalLayout_2")),          {title("商品预览")}},
    {"verticalLayout_7",    "QVBoxLayout",    "groupBox_4"},
    // Minimum wider than maximum, passed to Qt as they are.
    {"label_8",             "QLabel",         "groupBox_4",   {size_policy("Fixed", "Fixed"), minimum_size(220, 208), maximum_size(200, 208),
                                                               layout_direction("LeftToRight"), style_sheet("background-color: rgb(240, 240, 240);"),
                                                               alignment("AlignCenter")},
                                                                                                                     box("verticalLayout_7"),                           {text("点击列表查看")}},
    end("groupBox_4"),
    {"groupBox_3",          "QGroupBox",      "Form",         {size_policy("Preferred", "Fixed"), minimum_size(0, 0), maximum_size(16777215, 240)},
                                                                                                                     after_content(box("horizontalLayout_2")),          {title("操作日志")}},
    {"verticalLayout_4",    "QVBoxLayout",    "groupBox_3"},
    {"textBrowser",         "QTextBrowser",   "groupBox_3",   {minimum_size(200, 0)},                                box("verticalLayout_4")},
    end("groupBox_3"),
    end("horizontalLayout_2"),

    {"tabWidget",           "QTabWidget",     "Form",         {},                                                    after_content(box("verticalLayout_3"))},

    // Offer pages
    {"tab",                 "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_5",    "QVBoxLayout",    "tab"},
    {"tableWidget",         "QTableWidget",   "tab",          {columns(kWaitingHeaders)},                            box("verticalLayout_5"),                           {headers(kWaitingHeaders)}},
    end("tab", {}, tab_title("tabWidget", "待申请")),
    {"tab_2",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_6",    "QVBoxLayout",    "tab_2"},
    {"tableWidget_2",       "QTableWidget",   "tab_2",        {columns(kAppliedHeaders)},                            box("verticalLayout_6"),                           {headers(kAppliedHeaders)}},
    end("tab_2", {}, tab_title("tabWidget", "申请中")),
    {"tab_3",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"horizontalLayout_10", "QHBoxLayout",    "tab_3"},
    {"tableWidget_3",       "QTableWidget",   "tab_3",        {columns(kWonHeaders)},                                box("horizontalLayout_10"),                        {headers(kWonHeaders)}},
    {"verticalLayout_8",    "QVBoxLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout_10"))},
    {"pushButton",          "QPushButton",    "tab_3",        {},                                                    box("verticalLayout_8"),                           {text("查询")}},
    {"pushButton_3",        "QPushButton",    "tab_3",        {},                                                    box("verticalLayout_8"),                           {text("全部查新")}},
    spacer(20, 40, "Minimum", "Expanding",                                                                           box("verticalLayout_8")),
    end("verticalLayout_8"),
    end("tab_3", {}, tab_title("tabWidget", "已中选")),

    // Report search page
    {"tab_4",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_9",    "QVBoxLayout",    "tab_4"},
    {"horizontalLayout_11", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_9"))},
    {"tableWidget_6",       "QTableWidget",   "tab_4",        {selection_behavior("SelectRows"), columns(kReportHeaders), last_vertical_section_not_stretched()},
                                                                                                                     box("horizontalLayout_11"),                        {headers(kReportHeaders)}},
    {"verticalLayout_10",   "QVBoxLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout_11"))},
    {"lineEdit",            "QLineEdit",      "tab_4",        {size_policy("Minimum", "Fixed"), maximum_size(100, 16777215)},
                                                                                                                     box("verticalLayout_10"),                          {placeholder("关键字")}},
    {"pushButton_10",       "QPushButton",    "tab_4",        {},                                                    box("verticalLayout_10"),                          {text("查询")}},
    {"horizontalLayout_12", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_10"))},
    {"pushButton_4",        "QPushButton",    "tab_4",        {minimum_size(23, 23), maximum_size(23, 23)},          box("horizontalLayout_12"),                        {text("＜")}},
    {"label_9",             "QLabel",         "tab_4",        {alignment("AlignCenter")},                            box("horizontalLayout_12"),                        {text("0/0")}},
    {"pushButton_13",       "QPushButton",    "tab_4",        {minimum_size(23, 23), maximum_size(23, 23)},          box("horizontalLayout_12"),                        {text("＞")}},
    end("horizontalLayout_12"),
    {"horizontalLayout_13", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_10"))},
    {"lineEdit_2",          "QLineEdit",      "tab_4",        {size_policy("Fixed", "Fixed"), maximum_size(57, 16777215)},
                                                                                                                     box("horizontalLayout_13")},
    {"pushButton_11",       "QPushButton",    "tab_4",        {maximum_size(35, 16777215)},                          box("horizontalLayout_13"),                        {text("跳转")}},
    end("horizontalLayout_13"),
    {"textBrowser_2",       "QTextBrowser",   "tab_4",        {size_policy("Fixed", "Expanding"), maximum_size(100, 16777215)},
                                                                                                                     box("verticalLayout_10"),                          {html(kCredit)}},
    end("verticalLayout_10"),
    end("horizontalLayout_11"),
    end("tab_4", {}, tab_title("tabWidget", "报告查询")),

    // Account management, thread log and instructions pages
    {"tab_5",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_11",   "QVBoxLayout",    "tab_5"},
    {"horizontalLayout_14", "QHBoxLayout",    nullptr,        {},                                                    after_content(box("verticalLayout_11"))},
    {"tableWidget_5",       "QTableWidget",   "tab_5",        {selection_behavior("SelectRows"), columns(kAccountHeaders), last_vertical_section_not_stretched()},
                                                                                                                     box("horizontalLayout_14"),                        {headers(kAccountHeaders)}},
    {"verticalLayout_12",   "QVBoxLayout",    nullptr,        {},                                                    after_content(box("horizontalLayout_14"))},
    {"pushButton_7",        "QPushButton",    "tab_5",        {},                                                    box("verticalLayout_12"),                          {text("添加账号")}},
    {"pushButton_8",        "QPushButton",    "tab_5",        {},                                                    box("verticalLayout_12"),                          {text("批量验证")}},
    {"pushButton_9",        "QPushButton",    "tab_5",        {},                                                    box("verticalLayout_12"),                          {text("全部删除")}},
    spacer(20, 40, "Minimum", "Expanding",                                                                           box("verticalLayout_12")),
    end("verticalLayout_12"),
    end("horizontalLayout_14"),
    end("tab_5", {}, tab_title("tabWidget", "账号管理")),
    {"tab_6",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_13",   "QVBoxLayout",    "tab_6"},
    {"textBrowser_3",       "QTextBrowser",   "tab_6",        {},                                                    box("verticalLayout_13")},
    end("tab_6", {}, tab_title("tabWidget", "多线程日志")),
    {"tab_7",               "QWidget",        nullptr,        {},                                                    after_content(tab("tabWidget"))},
    {"verticalLayout_14",   "QVBoxLayout",    "tab_7"},
    {"plainTextEdit_3",     "QPlainTextEdit", "tab_7",        {},                                                    box("verticalLayout_14"),                          {plain_text(kInstructions)}},
    {"label",               "QLabel",         "tab_7",        {},                                                    box("verticalLayout_14"),                          {text("安卓京东cookie获取工具")}},
    {"lineEdit_3",          "QLineEdit",      "tab_7",        {},                                                    box("verticalLayout_14"),                          {text(APP_TOOL_PAGE_ADDRESS)}},
    end("tab_7", {}, tab_title("tabWidget", "使用说明")),

    end("tabWidget"),
};
// clang-format on

const Form kForm = {
    1508, 739,  // size
    "Form",  // window title
    {kBeforeCategories, kCategoryGrid, kAfterCategories},
    // The page shown first, chosen after the texts.
    {{"tabWidget", current_index(6)}},
};

// Hands the window to form_module as data. The order of the row arrays in kForm matters because
// later rows name earlier objects: horizontalLayout, the first row of kAfterCategories, goes into
// verticalLayout, the last row of kBeforeCategories, with the grid's rows between them. The
// closing call current_index(6) counts pages from zero in the order of the tab rows: tab is 0,
// tab_2 is 1, and so on up to tab_7, the instructions, at 6. A page added before tab_7 pushes it
// to 7, and the window would then open on a different page unless the number is raised too.
void body(py::module_ m) { form_module(m, kForm); }

}  // namespace

// Ties the module name to the function that fills it; the name is a bare word, not a string. The
// macro stands outside the unnamed namespace, while body, kForm and the row arrays stay inside it.
// That gives them internal linkage, so profileform.cpp can define the same names and both files
// can still be linked into one binary. body takes its py::module_ by value, which copies a
// reference-counted handle and not the module, so whatever is added through the copy lands in the
// same Python module.
APP_MODULE(deskform, nullptr, body)
