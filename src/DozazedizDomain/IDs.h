#pragma once
// Typed identifiers: each kind of durable thing gets its own type around a UUID, so an
// asset's identifier can never be passed where a project's is expected. They have no
// order and no text of their own; where text is needed, use rawValue().string().

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::domain {

// A bare UUID as JSON text: written as 36 upper-case characters, read only from the
// 8-4-4-4-12 hex form in either case. Throws dz::json::DecodingError. Records read and
// write bare UUID fields as dz::crypto::Uuid through ObjectReader/ObjectWriter directly.
inline dz::crypto::Uuid decodeUuidText(const dz::json::Value& v, std::string_view path = "") {
    return dz::json::decodeUuid(v, path);
}
inline dz::json::Value encodeUuidText(const dz::crypto::Uuid& uuid) { return dz::json::encodeUuid(uuid); }

template <class Tag>
class Identifier {
public:
    // A fresh random (version 4) identifier.
    Identifier() : rawValue_(dz::crypto::Uuid::random()) {}
    explicit Identifier(const dz::crypto::Uuid& rawValue) : rawValue_(rawValue) {}

    const dz::crypto::Uuid& rawValue() const { return rawValue_; }

    friend bool operator==(const Identifier&, const Identifier&) = default;

    // {"rawValue": "<UUID>"}; other keys are ignored on reading.
    static Identifier fromJson(const dz::json::Value& v, const dz::json::Options& o) {
        dz::json::ObjectReader r(v, o);
        return Identifier(r.required<dz::crypto::Uuid>("rawValue"));
    }
    dz::json::Value toJson(const dz::json::Options& o) const {
        dz::json::ObjectWriter w(o);
        w.set("rawValue", rawValue_);
        return w.take();
    }

private:
    dz::crypto::Uuid rawValue_;
};

using ProjectID = Identifier<struct ProjectIDTag>;
using AssetID = Identifier<struct AssetIDTag>;
using CaptureID = Identifier<struct CaptureIDTag>;
using TransferID = Identifier<struct TransferIDTag>;
using SessionID = Identifier<struct SessionIDTag>;
using TimeMapID = Identifier<struct TimeMapIDTag>;
using EvidenceID = Identifier<struct EvidenceIDTag>;

}  // namespace dz::domain

template <class Tag>
struct std::hash<dz::domain::Identifier<Tag>> {
    std::size_t operator()(const dz::domain::Identifier<Tag>& id) const noexcept {
        return std::hash<dz::crypto::Uuid>{}(id.rawValue());
    }
};
