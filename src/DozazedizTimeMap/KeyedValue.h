#pragma once
// A small neutral value tree for records whose keyed form is stored either as JSON or as a
// property list (envelope signals are cached as binary property lists). The tree knows
// nothing of either format: both bridges live here.
//
// Reals remember whether they came from a 32-bit float, so that a float series is written
// in its shortest single-precision form in JSON (0.1, not 0.10000000149011612) and can be
// written as a 4-byte real in a property list.
//
// A series of floats can also be held packed (real32Array): one list of floats instead of
// a value per element, since a signal holds hundreds of thousands of them. It is a kind of
// its own, read with real32Elements(); both bridges write it exactly as an array of
// real32() values, and reading a document gives such an array back, which the strict
// readers take alike.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/Json.h"
#include "Platform/PropertyList/PropertyList.h"

namespace dz::timemap {

class KeyedValue {
public:
    enum class Kind { boolean, integer, real, string, data, array, dictionary, real32Array };
    using Data = std::vector<std::uint8_t>;

    KeyedValue();
    KeyedValue(const KeyedValue& other);
    KeyedValue& operator=(const KeyedValue& other);
    KeyedValue(KeyedValue&&) noexcept;
    KeyedValue& operator=(KeyedValue&&) noexcept;
    ~KeyedValue();

    static KeyedValue boolean(bool b);
    static KeyedValue integer(std::int64_t n);
    static KeyedValue real(double d);
    static KeyedValue real32(float f);
    static KeyedValue string(std::string s);
    static KeyedValue data(Data bytes);
    static KeyedValue array();
    static KeyedValue dictionary();
    static KeyedValue real32Array(std::vector<float> values);

    Kind kind() const { return kind_; }

    bool booleanValue() const { return bool_; }
    std::int64_t integerValue() const { return int_; }
    double realValue() const { return real_; }
    bool isSinglePrecision() const { return single_; }
    const std::string& stringValue() const;
    const Data& dataValue() const;

    // Arrays.
    void reserve(std::size_t count);
    void append(KeyedValue v);
    const std::vector<KeyedValue>& elements() const;
    // The values of a real32Array (empty for every other kind).
    const std::vector<float>& real32Elements() const;

    // Dictionaries keep their keys in insertion order; setting an existing key replaces
    // its value in place.
    void set(std::string_view key, KeyedValue v);
    const KeyedValue* find(std::string_view key) const;
    const std::vector<std::string>& keys() const;
    const std::vector<KeyedValue>& values() const;

    friend bool operator==(const KeyedValue& a, const KeyedValue& b);

private:
    // Texts, data and containers; numbers and flags need none, which keeps a long series
    // of reals small (a signal holds hundreds of thousands of them).
    struct Payload;

    explicit KeyedValue(Kind k);
    Payload& payload();
    const Payload& storedPayload() const;

    Kind kind_;
    bool bool_ = false;
    bool single_ = false;
    std::int64_t int_ = 0;
    double real_ = 0;
    std::unique_ptr<Payload> payload_;  // none until a text, data or element is stored
};

// JSON bridge. Data becomes base64 text. Reading: null entries of an object are dropped
// (a null key reads like a missing one), a top-level null is a typeMismatch.
dz::json::Value toJsonValue(const KeyedValue& v);
KeyedValue fromJsonValue(const dz::json::Value& v, std::string_view path = "");

// Property-list bridge. Every kind maps to its own; a single-precision real goes over as
// the float's value, which the binary form stores in 4 bytes. Reading gives reals back
// as plain reals, which the float readers below accept exactly.
dz::propertylist::Value toPropertyListValue(const KeyedValue& v);
KeyedValue fromPropertyListValue(const dz::propertylist::Value& v);

// Strict readers of keyed forms. Failures are dz::json::DecodingError (the decoders' common
// error), naming `path`.
class KeyedReader {
public:
    // Throws typeMismatch unless `v` is a dictionary.
    KeyedReader(const KeyedValue& v, std::string path = "");

    const KeyedValue& required(std::string_view key) const;  // keyNotFound when missing
    std::string childPath(std::string_view key) const;

    std::int64_t integer(std::string_view key, std::int64_t min, std::int64_t max) const;
    float real32(std::string_view key) const;
    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::vector<float> real32Array(std::string_view key) const;
    const std::string& path() const { return path_; }

private:
    const KeyedValue& value_;
    std::string path_;
};

// Reading one leaf, for callers that walk arrays themselves.
std::int64_t keyedInteger(const KeyedValue& v, std::int64_t min, std::int64_t max, std::string_view path);
float keyedReal32(const KeyedValue& v, std::string_view path);

}  // namespace dz::timemap
