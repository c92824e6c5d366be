/*
 * Reads a UUID from a JSON string value and writes one back as a string, reporting bad input
 * through the JSON decoding error path.
 */
#include "DozazedizDomain/IDs.h"

namespace dz::domain {

dz::crypto::Uuid decodeUuidText(const dz::json::Value& v, std::string_view path) {
    using Kind = dz::json::DecodingError::Kind;
    if (!v.is_string()) dz::json::detail::fail(Kind::typeMismatch, path, "expected a UUID string, found " + dz::json::detail::typeName(v));
    auto uuid = dz::crypto::Uuid::parse(v.get_ref<const std::string&>());
    // A string that Uuid::parse rejects counts as corrupt data, not a type mismatch.
    if (!uuid) dz::json::detail::fail(Kind::dataCorrupted, path, "attempted to decode UUID from invalid UUID string");
    return *uuid;
}

dz::json::Value encodeUuidText(const dz::crypto::Uuid& uuid) { return dz::json::Value(uuid.string()); }

}  // namespace dz::domain
