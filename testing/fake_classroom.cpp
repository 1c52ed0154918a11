// libdovadavov.so of the host's tests: a classroom plug-in with the three
// entries and nothing behind them. It greets the host with "app.readied",
// writes one JSON line per thing the host hands it to the file that
// FAKE_CLASSROOM_LOG names ({"event":"init"}, {"event":"command","cmd":...,
// "data":...}, {"event":"packet","size":n}, {"event":"uninit"}), and at
// "app.canWorking" asks the host for the user video configuration (wh2api)
// and sends the whiteboard packet "fake-classroom-packet" (kind 2). Once the
// answer (api2wh) is in it says "app.closed", unless FAKE_CLASSROOM_MODE is
// "stay".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#define FAKE_CLASSROOM_API extern "C" __attribute__((visibility("default")))

namespace {

using HostCallback = int (*)(void* context, int kind, const std::uint8_t* data, int length);

void* g_context = nullptr;
HostCallback g_callback = nullptr;
std::uint32_t g_uid = 0;
std::uint32_t g_teacher = 0;

void record(const nlohmann::json& line) {
    const char* path = std::getenv("FAKE_CLASSROOM_LOG");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n",
                     line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fclose(f);
    }
}

void toHost(int kind, const std::string& bytes) {
    if (g_callback)
        g_callback(g_context, kind, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()));
}

// u32 0, u32 0, u16 length, the text.
void message(const std::string& cmd, const nlohmann::json& data = nlohmann::json::object()) {
    const std::string text = nlohmann::json{{"cmd", cmd}, {"data", data}}.dump();
    std::string frame(10, '\0');
    frame[8] = static_cast<char>(text.size() & 0xFF);
    frame[9] = static_cast<char>((text.size() >> 8) & 0xFF);
    toHost(0, frame + text);
}

std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

bool stays() {
    const char* mode = std::getenv("FAKE_CLASSROOM_MODE");
    return mode && std::strcmp(mode, "stay") == 0;
}

void onCommand(const nlohmann::json& c) {
    const std::string cmd = c.value("cmd", "");
    const nlohmann::json data = c.contains("data") ? c["data"] : nlohmann::json();
    record({{"event", "command"}, {"cmd", cmd}, {"data", data}});
    if (cmd == "user.UserInfo" && data.is_object()) g_uid = data.value("uid", 0u);
    if (cmd == "user.SetCurrentClassInfo" && data.is_object())
        g_teacher = data.value("teacheruid", 0u);
    if (cmd == "app.canWorking") {
        message(
            "wh2api",
            {{"msg",
              {{"cmd", "getUserVideoConfig"}, {"data", {{"suid", g_uid}, {"tuid", g_teacher}}}}}});
        toHost(2, "fake-classroom-packet");
    }
    if (cmd == "api2wh" && data.is_object() && data.contains("msg") && data["msg"].is_object() &&
        data["msg"].value("cmd", "") == "getUserVideoConfig" && !stays())
        message("app.closed");
}

}  // namespace

FAKE_CLASSROOM_API void Init(void* context, HostCallback callback) {
    g_context = context;
    g_callback = callback;
    record({{"event", "init"}});
    message("app.readied");
}

FAKE_CLASSROOM_API void SendData(int kind, const std::uint8_t* data, int length) {
    if (!data || length < 0) return;
    if (kind == 2) {
        record({{"event", "packet"}, {"size", length}});
        return;
    }
    if (kind != 0 || length < 8 || u32At(data) != 0) return;
    const std::uint32_t n = u32At(data + 4);
    if (n > static_cast<std::uint32_t>(length) - 8) return;
    const nlohmann::json c = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(data) + 8, n), nullptr, false);
    if (c.is_object()) onCommand(c);
}

FAKE_CLASSROOM_API void UnInit() {
    record({{"event", "uninit"}});
    g_callback = nullptr;
    g_context = nullptr;
}
