// The category grid of the filter group, alike in both forms: one check box per
// category of trials, the select-all box and the line beside it, in the
// group box `groupBox` and its layout `verticalLayout`.
//
// The account window reads the boxes by name and snapshots the controls by
// class in child order, so the creation order here (not the grid order) is
// part of the stored data format.
#pragma once

#include "core/form.hpp"

namespace app::form {

// clang-format off
inline constexpr Row kCategoryGrid[] = {
//   object             class          parent      setupUi calls                                        placement                                  texts
    {"gridLayout_3",    "QGridLayout", nullptr,    {},                                                  after_content(box("verticalLayout"))},
    {"checkBox_7",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 5),                {text("美妆护肤")}},
    {"checkBox_5",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 3),                {text("电脑办公")}},
    {"checkBox_10",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 1),                {text("生鲜美食")}},
    {"checkBox_16",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 7),                {text("更多惊喜")}},
    {"checkBox_14",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 5),                {text("家庭清洁")}},
    {"checkBox_8",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 6),                {text("服饰鞋包")}},
    {"checkBox_4",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 2),                {text("手机数码")}},
    {"checkBox_9",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 7),                {text("母婴玩具")}},
    {"checkBox_13",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 4),                {text("个人护理")}},
    {"checkBox_3",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 1),                {text("家用电器")}},
    {"checkBox_12",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 3),                {text("钟表奢品")}},
    {"checkBox_15",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 6),                {text("食品饮料")}},
    {"checkBox_6",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 4),                {text("家居家装")}},
    {"checkBox_11",     "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 2),                {text("图书音像")}},
    {"checkBox_1",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 0, 0),                {text("精选试用")}},
    {"checkBox_17",     "QCheckBox",   "groupBox", {size_policy("Fixed", "Fixed"), layout_direction("LeftToRight"), checked()},
                                                                                                        grid("gridLayout_3", 2, 0),                {text("全部选择")}},
    {"line",            "QFrame",      "groupBox", {frame_shape("HLine"), frame_shadow("Sunken")},      grid("gridLayout_3", 2, 1, 1, 7)},
    {"checkBox_2",      "QCheckBox",   "groupBox", {checked()},                                         grid("gridLayout_3", 1, 0),                {text("闪电试用")}},
    end("gridLayout_3"),
};
// clang-format on

}  // namespace app::form
