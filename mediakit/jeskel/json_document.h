#pragma once
// zel::jsonDocument parses JSON text held in memory or in a file and writes a
// value as compact JSON text; zel::jsonObject is a handle on one JSON value
// with typed getters (a default and an optional bool* ok) and setters. See
// base/json/json_classes.h for the contract of every member.
//
//   zel::jsonDocument doc;
//   if (doc.loadFromDataA(text)) {
//       zel::jsonObject cmd = doc.root();
//       int seq = cmd.valueIntA("msgId", 0);
//   }
#include "base/json/json_classes.h"
#include "mediakit/jeskel/jeskel_api.h"

namespace zel {

class JESKEL_API jsonObject : public jsoncore::basic_jsonObject<jsonObject> {
public:
    using basic_jsonObject::basic_jsonObject;
};

class JESKEL_API jsonDocument : public jsoncore::basic_jsonDocument<jsonObject> {
public:
    using basic_jsonDocument::basic_jsonDocument;
};

}  // namespace zel

extern template class jsoncore::basic_jsonObject<zel::jsonObject>;
extern template class jsoncore::basic_jsonDocument<zel::jsonObject>;
