/*
 * Explicitly instantiates the JSON object and document templates for zel::jsonObject.
 */
#include "mediakit/jeskel/json_document.h"

#include "base/json/json_classes_impl.h"

template class jsoncore::basic_jsonObject<zel::jsonObject>;
template class jsoncore::basic_jsonDocument<zel::jsonObject>;
