#pragma once
// The cloud-log front every library pushes its JSON log records through.
//
//   ZelWeb::Push("zq-orvanto-client-ornatek", "ZelOrnatekPC", "zq-orvanto-client-ornatek", record);
//
// The first push creates the process's message broker (base/webreport/
// message_broker.h), which posts the records in batches; Push itself never
// waits for the network.
#include <string>

#include "base/kornel_api.h"

namespace ZelWeb {

// Queues one record (JSON text) under a project and a log store; `key2` is
// only logged when it registers a new subscriber. False when the broker
// cannot be created (the next push tries again). Text that is not JSON
// throws the JSON library's parse error and queues nothing.
KORNEL_API bool Push(const std::string& project, const std::string& key2,
                     const std::string& logStore, const std::string& jsonText);

// Kornel's own reporters: a record that is the compact JSON text Push would
// make of it already (members in the order of their keys, UTF-8), queued
// without a parse. Not exported: nothing outside kornel writes such text.
bool PushRecord(const std::string& project, const std::string& key2, const std::string& logStore,
                std::string record);

// The source address of the posted batches; only a value given before the
// first push is used.
KORNEL_API void SetWanIp(std::string wanIp);

}  // namespace ZelWeb
