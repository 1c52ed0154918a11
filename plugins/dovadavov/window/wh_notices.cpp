#include "plugins/dovadavov/window/wh_notices.h"

#include <nlohmann/json.hpp>

namespace {

// Compact, members in insertion order; a URL from the web service may hold
// any bytes, and a throwing dump would lose the message.
std::string compact(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string WHHomeworkNotice::toJson() const {
    nlohmann::ordered_json inner;
    inner["content"] = content;
    inner["idx"] = idx;
    inner["type"] = type;
    nlohmann::ordered_json outer;
    outer["counts"] = counts;
    outer["homeworkContent"] = compact(inner);
    return compact(outer);
}

std::string WHTagNotice::toJson() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.push_back("重点");
    tags = compact(list);
    nlohmann::ordered_json outer;
    outer["counts"] = counts;
    outer["tags"] = list;
    return compact(outer);
}
