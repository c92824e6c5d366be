/*
 * Decodes a UUID from a JSON string, failing with dataCorrupted at the given path, and quoting the
 * text, when it does not parse.
 */
#include "Dozazediz/Models/UuidJson.h"

namespace dz::models {

crypto::Uuid decodeUuidString(const json::Value& v, std::string_view path) {
    auto text = json::decode<std::string>(v, {}, path);
    auto uuid = crypto::Uuid::parse(text);
    if (!uuid) json::detail::fail(json::DecodingError::Kind::dataCorrupted, path, "invalid UUID string " + text);
    return *uuid;
}

}  // namespace dz::models
