#pragma once
// Helpers shared by the protocol's schema code: the digest-length check and the raw-text
// form of the protocol's enumerations.

#include <array>
#include <concepts>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::capture {

using Bytes = std::vector<std::uint8_t>;
using Uuid = dz::crypto::Uuid;

namespace detail {

// Throws invalidHash(field) unless `bytes` has the length of a SHA-256 digest. The
// content is not looked at: 32 zero bytes pass.
void validateSHA256(const Bytes& bytes, std::string_view field);

// Specialised next to each enumeration of the protocol with its raw texts in
// declaration order; the enumeration's values must be 0, 1, 2, ...
template <class E>
struct RawNames;

template <class E>
concept HasRawNames = std::is_enum_v<E> && requires {
    { RawNames<E>::names.size() } -> std::convertible_to<std::size_t>;
};

}  // namespace detail

template <class E>
    requires detail::HasRawNames<E>
std::string_view rawValue(E e) {
    const auto& names = detail::RawNames<E>::names;
    auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view{};
}

// The case whose raw text equals `text` exactly (case-sensitive), or nothing.
template <class E>
    requires detail::HasRawNames<E>
std::optional<E> fromRawValue(std::string_view text) {
    const auto& names = detail::RawNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace dz::capture

// Protocol records are hashable over their fields in declaration order.
#define DZ_CAPTURE_DECLARE_HASH(Type)                                        \
    template <>                                                              \
    struct std::hash<dz::capture::Type> {                                    \
        std::size_t operator()(const dz::capture::Type& x) const noexcept;   \
    };

namespace dz::json {
template <class E>
struct Codec<E, std::enable_if_t<dz::capture::detail::HasRawNames<E>>> {
    static E decode(const Value& v, const Options&, std::string_view path) {
        if (!v.is_string())
            detail::fail(DecodingError::Kind::typeMismatch, path, "expected a string, found " + detail::typeName(v));
        auto e = dz::capture::fromRawValue<E>(v.get_ref<const std::string&>());
        if (!e)
            detail::fail(DecodingError::Kind::dataCorrupted, path,
                         "cannot initialize from invalid raw value " + v.get_ref<const std::string&>());
        return *e;
    }
    static Value encode(const E& e, const Options&) { return Value(std::string(dz::capture::rawValue(e))); }
};
}  // namespace dz::json
