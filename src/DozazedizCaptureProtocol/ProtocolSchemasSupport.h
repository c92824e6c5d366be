#pragma once
// Helpers shared by the protocol's schema code: the digest-length check and the raw-text
// form of the protocol's enumerations.

#include <array>
#include <concepts>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// Lets the JSON layer read and write the protocol's enumerations as their texts.
template <class E>
    requires detail::HasRawNames<E>
std::span<const std::string_view> rawNames(E) {
    return detail::RawNames<E>::names;
}

using dz::json::fromRawValue;
using dz::json::rawValue;

}  // namespace dz::capture

// Protocol records are hashable over their fields in declaration order.
#define DZ_CAPTURE_DECLARE_HASH(Type)                                        \
    template <>                                                              \
    struct std::hash<dz::capture::Type> {                                    \
        std::size_t operator()(const dz::capture::Type& x) const noexcept;   \
    };
