#pragma once
// kornel's JSON documents and values (newkornel::jsonDocument and
// newkornel::jsonObject): the same classes as jeskel's zel:: pair, built from
// the one implementation in base/json and exported by kornel under its own
// names. The report code writes its records with them.
#include "base/json/json_classes.h"
#include "base/kornel_api.h"

namespace newkornel {

class KORNEL_API jsonObject : public jsoncore::basic_jsonObject<jsonObject> {
public:
    using basic_jsonObject::basic_jsonObject;
};

class KORNEL_API jsonDocument : public jsoncore::basic_jsonDocument<jsonObject> {
public:
    using basic_jsonDocument::basic_jsonDocument;
};

}  // namespace newkornel

extern template class jsoncore::basic_jsonObject<newkornel::jsonObject>;
extern template class jsoncore::basic_jsonDocument<newkornel::jsonObject>;
