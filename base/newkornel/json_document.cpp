/*
 * Explicitly instantiates both shared JSON templates for kornel's jsonObject here, once.
 */
#include "base/newkornel/json_document.h"

#include "base/json/json_classes_impl.h"

template class jsoncore::basic_jsonObject<newkornel::jsonObject>;
template class jsoncore::basic_jsonDocument<newkornel::jsonObject>;
