/*
 * Writes and reads the host's window records field by field in one fixed order, with each marshal
 * mirroring its unmarshal. The URL record's reader bounds its pair loop by the unpacker's error
 * state and the bytes left, not by the packet's count alone.
 */
#include "plugins/dovadavov/core/wh_wnd_packets.h"

void PuWndInfo::marshal(ZQPack& p) const {
    // The field order must stay identical to unmarshal, or every later field is misread.
    p.pushVarstr(tag).pushUint32(value1).pushUint32(value2).pushUint32(handle);
    p.pushUint64(parent).pushInt32(x).pushInt32(y).pushUint32(width).pushUint32(height);
    p.pushUint8(visible);
}

void PuWndInfo::unmarshal(ZQUnPack& up) {
    up.popVarstr(tag);
    value1 = up.popUint32();
    value2 = up.popUint32();
    handle = up.popUint32();
    parent = up.popUint64();
    x = up.popInt32();
    y = up.popInt32();
    width = up.popUint32();
    height = up.popUint32();
    visible = up.popUint8();
}

void PuUrlInfo::marshal(ZQPack& p) const {
    p.pushUint32(kind).pushBlock32(text1).pushBlock32(text2);
    p.pushUint32(static_cast<std::uint32_t>(params.size()));
    for (const auto& [key, value] : params) p.pushVarstr(key).pushBlock32(value);
}

void PuUrlInfo::unmarshal(ZQUnPack& up) {
    kind = up.popUint32();
    up.popBlock32(text1);
    up.popBlock32(text2);
    // Clearing first means a reused record holds only this packet's pairs.
    params.clear();
    // count comes from the packet, but the loop stops when bytes run out: a count of 1000000 over
    // 12 remaining bytes reads at most two pairs.
    const std::uint32_t count = up.popUint32();
    // Every pair takes at least six bytes.
    for (std::uint32_t i = 0; i < count && !up.hasError() && up.remaining() >= 6; ++i) {
        std::pair<std::string, std::u16string> kv;
        up.popVarstr(kv.first);
        up.popBlock32(kv.second);
        // A pair cut short by the end of the data is dropped, not stored half-read.
        if (up.hasError()) break;
        params.push_back(std::move(kv));
    }
}
