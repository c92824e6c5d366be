#pragma once
// Plain UUID strings inside the project file ("referenceClipID", a take's "id").

#include <string_view>

#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::models {

crypto::Uuid decodeUuidString(const json::Value& v, std::string_view path);

// Writes the upper-case form.
inline json::Value encodeUuidString(const crypto::Uuid& uuid) { return json::Value(uuid.string()); }

}  // namespace dz::models
