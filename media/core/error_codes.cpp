/*
 * Turns a result code into its text by a linear search of a fixed table of code and text pairs; a
 * code missing from the table gets the unknown-error text.
 */
#include "media/core/error_codes.h"

namespace {

struct Entry {
    int code;
    const char* text;
};

// Searched in this order; UTF-8 is the system's code page here.
constexpr Entry kTable[] = {
    {-100, "无效值"},           {-99, "取消"},       {-98, "失败"},
    {-97, "参数错误"},          {-96, "api不支持"},  {-95, "设备被占用"},
    {-94, "设备不存在"},        {-93, "设备不支持"}, {-92, "相同流名称重复开播"},
    {-91, "鉴权失败"},          {-90, "未初始化"},   {-89, "没有权限"},
    {-88, "仍在初始化中"},      {-87, "仍在切换中"}, {-86, "已经是此状态"},
    {-85, "调用互斥"},          {-84, "初始化出错"}, {-83, "没有设备"},
    {-82, "请求超时"},          {-81, "未有开播"},   {-80, "json解析出错"},
    {-79, "调用出错,时机不对"}, {0, "成功"},
};
// Pins the entry count at 23, so adding or removing a pair fails to compile until this count is
// updated.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 23);

constexpr const char* kUnknown = "未知错误";

}  // namespace

const char* medioraErrorText(int code) {
    // The first matching entry wins; the 23 codes are distinct, so at most one can match.
    for (const Entry& e : kTable)
        if (e.code == code) return e.text;
    return kUnknown;
}
