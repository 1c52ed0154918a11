#pragma once
// Where the session manager gets its two engine objects. Each engine binding
// registers the maker of its object here; a type without a binding gives no
// object, which the session manager reports as an engine it cannot create.
#include <functional>
#include <memory>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"
#include "media/session/mediora.h"

using MedioraEngineMaker = std::function<std::unique_ptr<Mediora>()>;

// Installs the maker of a type's engine objects; an empty maker removes it.
// Tests install scripted engines this way.
MEDIORA_API void setMedioraEngineMaker(EMedioraType type, MedioraEngineMaker maker);
// A new engine object of the type; null when none can be made.
MEDIORA_API std::unique_ptr<Mediora> makeMedioraEngine(EMedioraType type);
