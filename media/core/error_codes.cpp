#include "media/core/error_codes.h"

namespace {

struct Entry {
    int code;
    const char* text;
};

// GBK bytes; the UTF-8 text beside each.
constexpr Entry kTable[] = {
    {-100, "\xce\xde\xd0\xa7\xd6\xb5"},                 // 无效值
    {-99, "\xc8\xa1\xcf\xfb"},                          // 取消
    {-98, "\xca\xa7\xb0\xdc"},                          // 失败
    {-97, "\xb2\xce\xca\xfd\xb4\xed\xce\xf3"},          // 参数错误
    {-96, "api\xb2\xbb\xd6\xa7\xb3\xd6"},               // api不支持
    {-95, "\xc9\xe8\xb1\xb8\xb1\xbb\xd5\xbc\xd3\xc3"},  // 设备被占用
    {-94, "\xc9\xe8\xb1\xb8\xb2\xbb\xb4\xe6\xd4\xda"},  // 设备不存在
    {-93, "\xc9\xe8\xb1\xb8\xb2\xbb\xd6\xa7\xb3\xd6"},  // 设备不支持
    {-92,
     "\xcf\xe0\xcd\xac\xc1\xf7\xc3\xfb\xb3\xc6\xd6\xd8\xb8\xb4\xbf\xaa\xb2\xa5"},  // 相同流名称重复开播
    {-91, "\xbc\xf8\xc8\xa8\xca\xa7\xb0\xdc"},                                     // 鉴权失败
    {-90, "\xce\xb4\xb3\xf5\xca\xbc\xbb\xaf"},                                     // 未初始化
    {-89, "\xc3\xbb\xd3\xd0\xc8\xa8\xcf\xde"},                                     // 没有权限
    {-88, "\xc8\xd4\xd4\xda\xb3\xf5\xca\xbc\xbb\xaf\xd6\xd0"},  // 仍在初始化中
    {-87, "\xc8\xd4\xd4\xda\xc7\xd0\xbb\xbb\xd6\xd0"},          // 仍在切换中
    {-86, "\xd2\xd1\xbe\xad\xca\xc7\xb4\xcb\xd7\xb4\xcc\xac"},  // 已经是此状态
    {-85, "\xb5\xf7\xd3\xc3\xbb\xa5\xb3\xe2"},                  // 调用互斥
    {-84, "\xb3\xf5\xca\xbc\xbb\xaf\xb3\xf6\xb4\xed"},          // 初始化出错
    {-83, "\xc3\xbb\xd3\xd0\xc9\xe8\xb1\xb8"},                  // 没有设备
    {-82, "\xc7\xeb\xc7\xf3\xb3\xac\xca\xb1"},                  // 请求超时
    {-81, "\xce\xb4\xd3\xd0\xbf\xaa\xb2\xa5"},                  // 未有开播
    {-80, "json\xbd\xe2\xce\xf6\xb3\xf6\xb4\xed"},              // json解析出错
    {-79,
     "\xb5\xf7\xd3\xc3\xb3\xf6\xb4\xed,\xca\xb1\xbb\xfa\xb2\xbb\xb6\xd4"},  // 调用出错,时机不对
    {0, "\xb3\xc9\xb9\xa6"},                                                // 成功
};

constexpr const char* kUnknown = "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3";  // 未知错误

}  // namespace

const char* medioraErrorText(int code) {
    for (const Entry& e : kTable)
        if (e.code == code) return e.text;
    return kUnknown;
}
