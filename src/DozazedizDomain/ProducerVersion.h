#pragma once
// The provenance stamp of versioned records: which component, at which version, wrote
// the record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/Json.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

struct ProducerVersion {
    std::uint16_t schemaVersion = 0;
    dz::text::CanonicalString component;
    dz::text::CanonicalString version;
    std::optional<dz::text::CanonicalString> build;

    // schemaVersion 1, no build.
    static ProducerVersion current(std::string_view component, std::string_view version);

    // The one test that every record holding a stamp applies: schema version not 0,
    // component and version not blank (Unicode white space and line breaks), build free.
    bool satisfiesProducerRule() const;

    friend bool operator==(const ProducerVersion&, const ProducerVersion&) = default;

    // Decoding tests nothing: the enclosing record's validation refuses a bad stamp.
    static ProducerVersion fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

// Applies the producer rule and throws the caller's own error when it fails.
template <class Error>
void validateProducer(const ProducerVersion& producer, const Error& error) {
    if (!producer.satisfiesProducerRule()) throw error;
}

}  // namespace dz::domain

template <>
struct std::hash<dz::domain::ProducerVersion> {
    std::size_t operator()(const dz::domain::ProducerVersion& p) const noexcept;
};
