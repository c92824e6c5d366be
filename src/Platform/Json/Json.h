#pragma once
// Our stand-in for the platform's JSON coders.
//
// Values are nlohmann's insertion-ordered tree, so a record that builds its object key
// by key in declaration order can be written in that order, or sorted, by one writer.
// Reading is strict: wrong types, non-integral numbers for integer fields and values
// outside a field's range fail; a missing optional key and null read alike; unknown
// keys are ignored.
//
// Records take part by declaring
//     static T fromJson(const dz::json::Value&, const dz::json::Options&);
//     dz::json::Value toJson(const dz::json::Options&) const;
// and are then read and written by dz::json::decode / encode like any other type.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Date.h"
#include "Platform/Text/Text.h"

namespace dz::json {

using Value = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

enum class DateForm {
    secondsSince2001,  // a number of seconds since 2001-01-01T00:00:00Z
    iso8601,           // "2026-12-14T05:00:00Z", whole seconds, UTC
};

// Carried through every encode and decode, so one record can be written with either
// date form depending on the file it goes into.
struct Options {
    DateForm dates = DateForm::secondsSince2001;
};

enum class Style {
    prettySorted,    // two-space indent, "key" : value, keys in byte order
    compactSorted,   // no white space, keys in byte order
    compactOrdered,  // no white space, keys in the order the record added them
};

// A reading failure. `path` names where it happened ("clips[2].rawValue").
class DecodingError : public std::runtime_error {
public:
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueOutOfRange };
    DecodingError(Kind kind, std::string path, std::string detail);
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // What went wrong, without the path that what() puts before it.
    const std::string& description() const { return description_; }
    // The same failure seen from the value that holds the failing one at `outer`: a record
    // reads its keys from its own root, so the list or key it sits under goes in front.
    DecodingError within(std::string_view outer) const;

private:
    Kind kind_;
    std::string path_;
    std::string description_;
};

// A writing failure: the only one is a non-finite number.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses JSON text (UTF-8). Throws DecodingError(dataCorrupted) on malformed text or
// on nesting deeper than 512 arrays and objects. A bare "-0" reads as a negative zero.
Value parse(std::string_view text);

// Writes a value in one of the three byte forms. Slashes are written "\/", doubles in
// their shortest round-trip form, integers without a fraction. Throws EncodingError
// for a non-finite number.
std::string write(const Value& value, Style style);

// ---- reading primitives -------------------------------------------------------------

namespace detail {
[[noreturn]] void fail(DecodingError::Kind kind, std::string_view path, std::string detail);
std::string typeName(const Value& v);
// The exact integer held by a JSON number, if it is one (1.0 and 1e3 count; 1.5 does not).
std::optional<__int128> exactInteger(const Value& v);
}  // namespace detail

template <class T, class = void>
struct Codec;  // specialise for types that cannot carry fromJson/toJson members

// Enumerations written as one of a fixed list of texts take part by declaring, next to
// the enumeration,
//     std::span<const std::string_view> rawNames(E);
// giving the texts in declaration order; the enumeration's values must be 0, 1, 2, ...
template <class E>
concept HasRawNames = std::is_enum_v<E> && requires(E e) {
    { rawNames(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// The text of a case, or "" for a value outside the list.
template <class E>
    requires HasRawNames<E>
std::string_view rawValue(E e) {
    const std::span<const std::string_view> names = rawNames(e);
    const auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view{};
}

// The case whose text equals `text` exactly (case-sensitive), or nothing.
template <class E>
    requires HasRawNames<E>
std::optional<E> fromRawValue(std::string_view text) {
    const std::span<const std::string_view> names = rawNames(E{});
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <class T>
concept HasMemberCodec = requires(const Value& v, const Options& o, const T& t) {
    { T::fromJson(v, o) } -> std::same_as<T>;
    { t.toJson(o) } -> std::same_as<Value>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// The double nearest to a float's shortest decimal form, so 0.1f is written "0.1" and
// not "0.10000000149011612", yet reads back as the same float.
double floatAsDouble(float f);

Bytes decodeBytes(const Value& v, std::string_view path);
Value encodeBytes(const Bytes& bytes);
Date decodeDate(const Value& v, const Options& o, std::string_view path);
Value encodeDate(Date date, const Options& o);
// A bare UUID is its text: written as 36 upper-case characters, read only from the
// 8-4-4-4-12 hex form in either case.
dz::crypto::Uuid decodeUuid(const Value& v, std::string_view path);
Value encodeUuid(const dz::crypto::Uuid& uuid);

// Reads a value of type T. `path` is only used in error messages.
template <class T>
T decode(const Value& v, const Options& o = {}, std::string_view path = "");

template <class T>
Value encode(const T& x, const Options& o = {});

template <class T>
T decode(const Value& v, const Options& o, std::string_view path) {
    using detail::fail;
    using K = DecodingError::Kind;
    if constexpr (HasMemberCodec<T>) {
        if (path.empty()) return T::fromJson(v, o);
        try {
            return T::fromJson(v, o);
        } catch (const DecodingError& e) {
            throw e.within(path);
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) fail(K::typeMismatch, path, "expected a Boolean, found " + detail::typeName(v));
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.is_number()) fail(K::typeMismatch, path, "expected an integer, found " + detail::typeName(v));
        auto n = detail::exactInteger(v);
        if (!n) fail(K::dataCorrupted, path, "expected an integer, found " + v.dump());
        if (*n < static_cast<__int128>(std::numeric_limits<T>::min()) ||
            *n > static_cast<__int128>(std::numeric_limits<T>::max()))
            fail(K::valueOutOfRange, path, "number " + v.dump() + " does not fit");
        // Beyond 2^53 a number written with a fraction or an exponent (or too long for
        // 64 bits) has already been rounded to a double, so "9007199254740993.0" or
        // "-9223372036854775809" would read as a neighbouring integer.
        if (v.is_number_float() && (*n >= (static_cast<__int128>(1) << 53) || *n <= -(static_cast<__int128>(1) << 53)))
            fail(K::dataCorrupted, path, "number " + v.dump() + " cannot be read as an exact integer");
        return static_cast<T>(*n);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) fail(K::typeMismatch, path, "expected a number, found " + detail::typeName(v));
        return v.get<double>();
    } else if constexpr (std::is_same_v<T, float>) {
        if (!v.is_number()) fail(K::typeMismatch, path, "expected a number, found " + detail::typeName(v));
        double d = v.get<double>();
        // Refuse only what would round to infinity: the shortest text of the largest
        // float ("3.4028235e+38") reads as a double just above it and must still fit.
        if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp+127)
            fail(K::valueOutOfRange, path, "number " + v.dump() + " does not fit a float");
        return static_cast<float>(d);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, dz::text::CanonicalString>) {
        if (!v.is_string()) fail(K::typeMismatch, path, "expected a string, found " + detail::typeName(v));
        return T(v.get<std::string>());
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return decodeBytes(v, path);
    } else if constexpr (std::is_same_v<T, Date>) {
        return decodeDate(v, o, path);
    } else if constexpr (std::is_same_v<T, dz::crypto::Uuid>) {
        return decodeUuid(v, path);
    } else if constexpr (HasRawNames<T>) {
        if (!v.is_string()) fail(K::typeMismatch, path, "expected a string, found " + detail::typeName(v));
        const auto& text = v.get_ref<const std::string&>();
        auto e = dz::json::fromRawValue<T>(text);
        if (!e) fail(K::dataCorrupted, path, "cannot initialize from invalid raw value " + text);
        return *e;
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) fail(K::typeMismatch, path, "expected an array, found " + detail::typeName(v));
        T out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(decode<typename T::value_type>(v[i], o, std::string(path) + "[" + std::to_string(i) + "]"));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        if (!v.is_object()) fail(K::typeMismatch, path, "expected an object, found " + detail::typeName(v));
        T out;
        for (auto it = v.begin(); it != v.end(); ++it)
            out.emplace(it.key(), decode<typename T::mapped_type>(it.value(), o, std::string(path) + "." + it.key()));
        return out;
    } else {
        return Codec<T>::decode(v, o, path);
    }
}

template <class T>
Value encode(const T& x, const Options& o) {
    if constexpr (HasMemberCodec<T>) {
        return x.toJson(o);
    } else if constexpr (std::is_same_v<T, bool>) {
        return Value(x);
    } else if constexpr (std::is_integral_v<T>) {
        return Value(x);
    } else if constexpr (std::is_same_v<T, double>) {
        return Value(x);
    } else if constexpr (std::is_same_v<T, float>) {
        return Value(floatAsDouble(x));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Value(x);
    } else if constexpr (std::is_same_v<T, dz::text::CanonicalString>) {
        return Value(x.str());
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return encodeBytes(x);
    } else if constexpr (std::is_same_v<T, Date>) {
        return encodeDate(x, o);
    } else if constexpr (std::is_same_v<T, dz::crypto::Uuid>) {
        return encodeUuid(x);
    } else if constexpr (HasRawNames<T>) {
        return Value(std::string(dz::json::rawValue<T>(x)));
    } else if constexpr (IsVector<T>::value) {
        Value out = Value::array();
        for (const auto& e : x) out.push_back(encode(e, o));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        Value out = Value::object();
        for (const auto& [k, e] : x) out[k] = encode(e, o);
        return out;
    } else {
        return Codec<T>::encode(x, o);
    }
}

// ---- objects ------------------------------------------------------------------------

// Reads the keys of one JSON object. Throws typeMismatch when the value is no object.
class ObjectReader {
public:
    ObjectReader(const Value& v, const Options& o, std::string path = "");

    // The value under `key`, or nullptr when the key is missing or null.
    const Value* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }

    template <class T>
    T required(std::string_view key) const {
        const Value* v = find(key);
        if (!v) detail::fail(DecodingError::Kind::keyNotFound, childPath(key), "key not found");
        return decode<T>(*v, options_, childPath(key));
    }
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        return decode<T>(*v, options_, childPath(key));
    }
    template <class T>
    T optionalOr(std::string_view key, T fallback) const {
        auto x = optional<T>(key);
        return x ? std::move(*x) : std::move(fallback);
    }

    const Options& options() const { return options_; }
    const std::string& path() const { return path_; }
    std::string childPath(std::string_view key) const;

private:
    const Value& value_;
    Options options_;
    std::string path_;
};

// Builds a JSON object key by key; absent optionals are left out, never null.
class ObjectWriter {
public:
    explicit ObjectWriter(const Options& o) : options_(o), value_(Value::object()) {}

    template <class T>
    ObjectWriter& set(std::string_view key, const T& x) {
        if constexpr (IsOptional<T>::value) {
            if (x) value_[std::string(key)] = encode(*x, options_);
        } else {
            value_[std::string(key)] = encode(x, options_);
        }
        return *this;
    }
    ObjectWriter& setValue(std::string_view key, Value v) {
        value_[std::string(key)] = std::move(v);
        return *this;
    }
    const Options& options() const { return options_; }
    Value take() { return std::move(value_); }

private:
    Options options_;
    Value value_;
};

// Convenience: read or write a whole document.
template <class T>
T decodeText(std::string_view text, const Options& o = {}) {
    return decode<T>(parse(text), o);
}
template <class T>
std::string encodeText(const T& x, Style style, const Options& o = {}) {
    return write(encode(x, o), style);
}

}  // namespace dz::json
