#include "media/stream/service_json.h"

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_cmd.h"
#include "mediakit/tessim/zelstring.h"

namespace {

#define JSON_LOG() MLOG("[StreamMgr]", "ServiceJsonData", "ServiceJsonResp::unpack")

// Advanced on the SDK main thread only (every request is built there).
std::uint64_t g_msgCounter = 1;

// The text as a JSON string literal, quotes included, escaped by the
// document writer: {"v":<literal>} less its frame.
std::string quoted(const std::string& text) {
    zel::jsonObject holder;
    holder.write("v", text);
    std::string out;
    zel::jsonDocument().saveToDataA(holder, out);
    constexpr std::size_t kHead = 5;  // {"v":
    constexpr std::size_t kTail = 2;  // }\n
    if (out.size() < kHead + kTail + 2) return "\"\"";
    return out.substr(kHead, out.size() - kHead - kTail);
}

void markUnparsable(ServiceJsonResp& out) {
    out.error = kMedioraBadJson;
    out.errMsg = medioraErrorText(kMedioraBadJson);
}

}  // namespace

ServiceJsonHeader makeRequest(int cmd, const zel::jsonObject& payload, const std::string& msgId) {
    ServiceJsonHeader h;
    h.cmd = cmd;
    const MedioraParam& p = SingleTon<MedioraMgr>::instance()->param();
    h.sid = p.m_sid;
    h.uid = p.m_uid;
    h.appId = p.m_projectType;
    h.from = kServiceRequestFrom;
    h.createTime = streamNowMs();
    h.msgId = msgId.empty() ? std::to_string(g_msgCounter++) : msgId;

    std::string data;
    if (!payload.isNull()) {
        zel::jsonDocument writer;
        writer.saveToDataA(payload, data);
        // The writer ends its text with a line feed; the payload travels without it.
        if (!data.empty() && data.back() == '\n') data.pop_back();
    }

    // Written by hand, members in the writer's (sorted) order: the document
    // classes hold integers as 32 bits, and createTime needs all 64.
    std::string t;
    t.reserve(160 + data.size() * 2);
    t += "{\"cmd\":" + std::to_string(h.cmd);
    t += ",\"data\":{\"appId\":" + std::to_string(h.appId);
    t += ",\"createTime\":" + std::to_string(h.createTime);
    t += ",\"from\":" + std::to_string(h.from);
    t += ",\"jsonData\":" + quoted(data);
    t += ",\"msgId\":" + quoted(h.msgId);
    t += ",\"sid\":" + std::to_string(h.sid);
    t += ",\"uid\":" + std::to_string(h.uid);
    t += ",\"version\":" + std::to_string(h.version);
    t += "}}";
    h.pack = zel::ZelString::ToUTF8A(t);
    return h;
}

bool ServiceJsonResp::unpack(const std::string& text, ServiceJsonResp& out) {
    out.pack = text;
    zel::jsonDocument doc;
    if (!doc.loadFromData(text)) {
        JSON_LOG() << "Unpack err,pack=:" << maskLogText(text);
        markUnparsable(out);
        return false;
    }
    const zel::jsonObject root = doc.root();
    if (root.isNull()) {
        JSON_LOG() << "Unpack err, root node invalid:" << maskLogText(text);
        markUnparsable(out);
        return false;
    }
    bool has = false;
    const int cmd = root.valueIntA("cmd", 0, &has);
    if (!has) {
        JSON_LOG() << "Unpack err, 'cmd' node invalid: " << maskLogText(text);
        markUnparsable(out);
        return false;
    }
    out.cmd = cmd;
    out.error = root.valueIntA("error", 0);
    out.errMsg = root.valueA("errMsg", std::string());

    const zel::jsonObject data = root.getChildObjectA("data");
    if (data.isNull() || data.type() != zel::jsonObject::objectValue) {
        JSON_LOG() << "Unpack err, 'data' node invalid: " << maskLogText(text);
        markUnparsable(out);
        return false;
    }
    out.uid = data.valueUIntA("uid", 0);
    out.sid = data.valueUIntA("sid", 0);
    out.appId = data.valueUIntA("appId", 0);
    out.version = data.valueUIntA("version", 0);
    // The document classes cut 64-bit integers; a double holds milliseconds exactly.
    const double created = data.valueDoubleA("createTime", 0);
    out.createTime = created > 0 && created < 1.8e19 ? static_cast<std::uint64_t>(created) : 0;
    out.msgId = data.valueA("msgId", std::string());

    const std::string payload = data.valueA("jsonData", std::string());
    if (!payload.empty()) {
        zel::jsonDocument inner;
        if (!inner.loadFromData(payload)) {
            JSON_LOG() << "Unpack err,pack=:" << maskLogText(payload);
            return false;
        }
        out.jsonData = inner.root();
    }
    return true;
}

std::string maskLogText(const std::string& text) {
    static const char* const kKeys[] = {"token", "zqliveAppId", "agoraliveAppId"};
    std::string out = text;
    for (const char* key : kKeys) {
        const std::string k = key;
        std::size_t from = 0;
        while ((from = out.find(k, from)) != std::string::npos) {
            std::size_t i = from + k.size();
            from = i;
            // The key must stand in quotes: "token" or, in an encoded payload, \"token\".
            if (from - k.size() == 0 || out[from - k.size() - 1] != '"') continue;
            while (i < out.size() && out[i] == '\\') ++i;
            if (i >= out.size() || out[i] != '"') continue;
            ++i;
            while (i < out.size() && (out[i] == ' ' || out[i] == '\t')) ++i;
            if (i >= out.size() || out[i] != ':') continue;
            ++i;
            while (i < out.size() && (out[i] == ' ' || out[i] == '\t')) ++i;
            // A text value opens with d backslashes and a quote (d = 2^depth - 1);
            // it ends at the first quote after a run r of backslashes with
            // r mod 2(d+1) == d: a shorter run is an escape within it.
            std::size_t j = i;
            while (j < out.size() && out[j] == '\\') ++j;
            std::size_t begin, end;
            if (j < out.size() && out[j] == '"') {
                const std::size_t d = j - i;
                begin = j + 1;
                end = begin;
                std::size_t run = 0;
                for (; end < out.size(); ++end) {
                    if (out[end] == '\\') {
                        ++run;
                        continue;
                    }
                    if (out[end] == '"' && run % (2 * (d + 1)) == d) break;
                    run = 0;
                }
                if (end >= out.size()) end = out.size();
                end -= d;  // the closing quote's own backslashes stay
                if (end < begin) end = begin;
            } else {
                begin = i;
                end = i;
                while (end < out.size() && out[end] != ',' && out[end] != '}' && out[end] != ']' &&
                       out[end] != '\\' && out[end] != ' ')
                    ++end;
            }
            out.replace(begin, end - begin, "***");
            from = begin + 3;
        }
    }
    return out;
}
