#pragma once
// Constants shared with the plug-ins: the grade and subject tables, the page
// names and the statistic command names. Header-only; each module that
// includes it has its own copy.
#include <string>
#include <string_view>

struct GradeInfo {
    int number;  // the grade's place in the table
    int code;    // 1000 primary, 1100 junior middle, 1200 senior middle school, + grade
    const char* name;
};

struct SubjectInfo {
    int id;
    const char* name;
};

inline constexpr GradeInfo kGradeTable[] = {
    {0, 1000, "小学"},   {1, 1001, "一年级"}, {2, 1002, "二年级"}, {3, 1003, "三年级"},
    {4, 1004, "四年级"}, {5, 1005, "五年级"}, {6, 1006, "六年级"}, {7, 1100, "初中"},
    {8, 1101, "初一"},   {9, 1102, "初二"},   {10, 1103, "初三"},  {11, 1104, "初四"},
    {12, 1200, "高中"},  {13, 1201, "高一"},  {14, 1202, "高二"},  {15, 1203, "高三"},
};

inline constexpr SubjectInfo kSubjectTable[] = {
    {1, "语文"}, {2, "数学"}, {3, "英语"}, {4, "物理"},  {5, "化学"},  {6, "生物"},
    {7, "地理"}, {8, "政治"}, {9, "历史"}, {10, "奥数"}, {11, "科学"},
};

inline constexpr std::string_view kPageHome = "home";
inline constexpr std::string_view kPagePreview = "preview";
inline constexpr std::string_view kPageWhiteboard = "wb";
inline constexpr std::string_view kStatLoginUserFeedback = "qob_cmd_login_user_feedback";
inline constexpr std::string_view kStatMainUserFeedback = "qob_cmd_main_user_feedback";
inline constexpr std::string_view kStatApiVolumeStatics = "qob_cmd_api_volume_statics";
inline constexpr std::string_view kStatInvalidContext = "qob_invalid_context";
inline constexpr std::string_view kStatEmpty = "";

// The name of the first grade row whose code is gradeCode; "" when none is.
inline std::string getGradeName(int gradeCode) {
    for (const GradeInfo& g : kGradeTable)
        if (g.code == gradeCode) return g.name;
    return {};
}

// The name of the subject of that id; "" when none is.
inline std::string getSubjectName(int subjectId) {
    for (const SubjectInfo& s : kSubjectTable)
        if (s.id == subjectId) return s.name;
    return {};
}
