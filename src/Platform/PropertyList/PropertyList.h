#pragma once
// Our stand-in for the platform's property-list coders: a small value tree written as a
// binary property list ("bplist00") by our own writer, and read back from the binary or
// the XML form through libplist.
//
// Reals that a 32-bit float holds exactly are written as 4-byte reals, others as 8-byte
// ones; reading gives every real back as a double. Integers are signed 64-bit. Texts and
// keys are UTF-8 without NUL characters. Dictionaries keep their keys in the order given;
// the binary form does not promise any order on reading.
//
// A long series of single-precision reals can be given packed (Reals32): it is written
// exactly as an Array holding each of them as a real would be, without a Value per
// element, and reads back as that Array.

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dz::propertylist {

using Data = std::vector<std::uint8_t>;
using Reals32 = std::vector<float>;

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::vector<std::pair<std::string, Value>>;

struct Value {
    std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary, Reals32> content;

    Value() : content(Dictionary{}) {}
    template <class T>
        requires std::is_constructible_v<decltype(content), T&&>
    Value(T&& x) : content(std::forward<T>(x)) {}

    friend bool operator==(const Value&, const Value&) = default;
};

class PropertyListError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,   // not a property list we can read
        unsupported,  // a kind of value we do not hold (dates, UIDs), or a NUL in a text
    };
    PropertyListError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Throws PropertyListError(unsupported) for a text or key holding a NUL character.
Data encodeBinary(const Value& value);

// The same bytes handed to `sink` in pieces as they are made, so that a long series can
// go to a file without the whole property list in memory at once. A failure may come
// after some pieces went out.
using Sink = std::function<void(std::span<const std::uint8_t>)>;
void encodeBinary(const Value& value, const Sink& sink);

// Reads the binary or the XML form. Throws PropertyListError.
Value decode(std::span<const std::uint8_t> bytes);

}  // namespace dz::propertylist
