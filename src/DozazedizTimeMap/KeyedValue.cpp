/*
 * Implements KeyedValue, a tagged value tree. Its numbers and flags sit in plain fields, while
 * strings, bytes, elements, keys and packed floats live in a Payload allocated only on first
 * store. The file also holds the bridges to and from JSON and property-list values, and the strict
 * readers that pull typed fields out of a decoded tree. Decoding runs from a format value through
 * fromJsonValue or fromPropertyListValue to a KeyedValue, then through KeyedReader or
 * keyedInteger/keyedReal32, which report every failure through dz::json::detail::fail with a
 * dotted path such as "signal.samples[3]". Encoding runs the other way through toJsonValue or
 * toPropertyListValue, each recursing over elements and entries in stored order.
 */
#include "DozazedizTimeMap/KeyedValue.h"

#include <cmath>
#include <limits>

#include "Platform/Crypto/Base64.h"
#include "Platform/Numeric/Conversion.h"

namespace dz::timemap {

using dz::json::DecodingError;
using K = DecodingError::Kind;

// items serves arrays (elements) and dictionaries (values, index-aligned with keys), so set and
// find rely on keys[i] naming items[i]; the defaulted == compares all five members, which lets two
// trees compare by content.
struct KeyedValue::Payload {
    std::string string;
    Data data;
    std::vector<KeyedValue> items;  // array elements, or dictionary values
    std::vector<std::string> keys;  // dictionary keys, parallel to items
    std::vector<float> reals32;     // a packed series
    friend bool operator==(const Payload&, const Payload&) = default;
};

// Readers go through this so a value that never allocated a payload still hands out references, to
// one shared static empty Payload that lives for the whole program.
const KeyedValue::Payload& KeyedValue::storedPayload() const {
    static const Payload empty;
    return payload_ ? *payload_ : empty;
}

KeyedValue::KeyedValue() : kind_(Kind::dictionary) {}
KeyedValue::KeyedValue(Kind k) : kind_(k) {}

// Deep copy: the payload, and with it every nested element, is cloned rather than shared, so
// editing the copy never touches the source.
KeyedValue::KeyedValue(const KeyedValue& other)
    : kind_(other.kind_),
      bool_(other.bool_),
      single_(other.single_),
      int_(other.int_),
      real_(other.real_),
      payload_(other.payload_ ? std::make_unique<Payload>(*other.payload_) : nullptr) {}

// Builds a full copy first and then moves it in, so if copying throws (for instance on allocation)
// the target keeps its old contents.
KeyedValue& KeyedValue::operator=(const KeyedValue& other) {
    if (this != &other) *this = KeyedValue(other);
    return *this;
}

KeyedValue::KeyedValue(KeyedValue&&) noexcept = default;
KeyedValue& KeyedValue::operator=(KeyedValue&&) noexcept = default;
KeyedValue::~KeyedValue() = default;

// Mutators allocate here on first use; values built by the numeric factories keep payload_ null,
// so a scalar never pays for one.
KeyedValue::Payload& KeyedValue::payload() {
    if (!payload_) payload_ = std::make_unique<Payload>();
    return *payload_;
}

// Every scalar field is compared whatever the kind; the factories leave unused fields at their
// defaults, so values of one kind agree on them. A null payload and an allocated but empty one
// compare equal through storedPayload. real_ uses ==, so a NaN real never equals itself.
bool operator==(const KeyedValue& a, const KeyedValue& b) {
    return a.kind_ == b.kind_ && a.bool_ == b.bool_ && a.single_ == b.single_ && a.int_ == b.int_ &&
           a.real_ == b.real_ &&
           a.storedPayload() == b.storedPayload();
}

KeyedValue KeyedValue::boolean(bool b) {
    KeyedValue v(Kind::boolean);
    v.bool_ = b;
    return v;
}
KeyedValue KeyedValue::integer(std::int64_t n) {
    KeyedValue v(Kind::integer);
    v.int_ = n;
    return v;
}
KeyedValue KeyedValue::real(double d) {
    KeyedValue v(Kind::real);
    v.real_ = d;
    return v;
}
// The float is widened to double, which is exact, so realValue gives f back; the single flag is
// what toJsonValue uses to write the float's own shortest form.
KeyedValue KeyedValue::real32(float f) {
    KeyedValue v(Kind::real);
    v.real_ = static_cast<double>(f);
    v.single_ = true;
    return v;
}
KeyedValue KeyedValue::string(std::string s) {
    KeyedValue v(Kind::string);
    v.payload().string = std::move(s);
    return v;
}
KeyedValue KeyedValue::data(Data bytes) {
    KeyedValue v(Kind::data);
    v.payload().data = std::move(bytes);
    return v;
}
KeyedValue KeyedValue::array() { return KeyedValue(Kind::array); }
KeyedValue KeyedValue::dictionary() { return KeyedValue(Kind::dictionary); }
KeyedValue KeyedValue::real32Array(std::vector<float> values) {
    KeyedValue v(Kind::real32Array);
    v.payload().reals32 = std::move(values);
    return v;
}

const std::string& KeyedValue::stringValue() const { return storedPayload().string; }
const KeyedValue::Data& KeyedValue::dataValue() const { return storedPayload().data; }
const std::vector<KeyedValue>& KeyedValue::elements() const { return storedPayload().items; }
const std::vector<float>& KeyedValue::real32Elements() const { return storedPayload().reals32; }
const std::vector<std::string>& KeyedValue::keys() const { return storedPayload().keys; }
const std::vector<KeyedValue>& KeyedValue::values() const { return storedPayload().items; }

void KeyedValue::reserve(std::size_t count) { payload().items.reserve(count); }

void KeyedValue::append(KeyedValue v) { payload().items.push_back(std::move(v)); }

// Linear scan: replacing keeps the key's original position and a new key goes to the end, so
// building a dictionary of n distinct keys costs about n²/2 comparisons.
void KeyedValue::set(std::string_view key, KeyedValue v) {
    Payload& p = payload();
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
        if (p.keys[i] == key) {
            p.items[i] = std::move(v);
            return;
        }
    }
    p.keys.emplace_back(key);
    p.items.push_back(std::move(v));
}

// Gives null for every non-dictionary kind. The pointer points into items, so a later set or
// append that grows the vector can leave it dangling.
const KeyedValue* KeyedValue::find(std::string_view key) const {
    if (kind_ != Kind::dictionary || !payload_) return nullptr;
    for (std::size_t i = 0; i < payload_->keys.size(); ++i)
        if (payload_->keys[i] == key) return &payload_->items[i];
    return nullptr;
}

dz::json::Value toJsonValue(const KeyedValue& v) {
    using Value = dz::json::Value;
    switch (v.kind()) {
        case KeyedValue::Kind::boolean: return Value(v.booleanValue());
        case KeyedValue::Kind::integer: return Value(v.integerValue());
        // Single-precision reals go through floatAsDouble so the written number is the float's
        // shortest form, e.g. 0.1f is written as 0.1 rather than 0.10000000149011612.
        case KeyedValue::Kind::real:
            return Value(v.isSinglePrecision() ? dz::json::floatAsDouble(static_cast<float>(v.realValue()))
                                               : v.realValue());
        case KeyedValue::Kind::string: return Value(v.stringValue());
        case KeyedValue::Kind::data: return dz::json::encodeBytes(v.dataValue());
        case KeyedValue::Kind::array: {
            Value out = Value::array();
            for (const auto& e : v.elements()) out.push_back(toJsonValue(e));
            return out;
        }
        // Packed floats are written element by element just as an array of real32 values would be,
        // so reading the JSON back yields an ordinary array, not a real32Array.
        case KeyedValue::Kind::real32Array: {
            Value out = Value::array();
            for (float f : v.real32Elements()) out.push_back(dz::json::floatAsDouble(f));
            return out;
        }
        case KeyedValue::Kind::dictionary: {
            Value out = Value::object();
            for (std::size_t i = 0; i < v.keys().size(); ++i) out[v.keys()[i]] = toJsonValue(v.values()[i]);
            return out;
        }
    }
    // Reached only if kind_ holds a value outside the enumerators; yields a default Value.
    return Value();
}

// path names the value in errors and grows at each level: object members add ".key" (or the bare
// key at the top), array elements add "[i]". A JSON null reached here, at the top or as an array
// element such as "samples[2]", fails with typeMismatch; only null object members are skipped
// earlier.
KeyedValue fromJsonValue(const dz::json::Value& v, std::string_view path) {
    if (v.is_boolean()) return KeyedValue::boolean(v.get<bool>());
    // Unsigned numbers up to 9223372036854775807 stay integers; 9223372036854775808 and above
    // become reals, rounded to the nearest double.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Wider than any keyed integer field; keep it as a real so the field reader reports
        // it as out of range rather than it wrapping here.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return KeyedValue::real(static_cast<double>(u));
        return KeyedValue::integer(static_cast<std::int64_t>(u));
    }
    if (v.is_number_integer()) return KeyedValue::integer(v.get<std::int64_t>());
    if (v.is_number_float()) return KeyedValue::real(v.get<double>());
    if (v.is_string()) return KeyedValue::string(v.get<std::string>());
    if (v.is_array()) {
        KeyedValue out = KeyedValue::array();
        std::size_t i = 0;
        for (const auto& e : v) {
            out.append(fromJsonValue(e, std::string(path) + "[" + std::to_string(i) + "]"));
            ++i;
        }
        return out;
    }
    if (v.is_object()) {
        KeyedValue out = KeyedValue::dictionary();
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Dropping nulls makes a null member read exactly like an absent key: optionalString
            // gives nullopt for it and required reports keyNotFound.
            if (it.value().is_null()) continue;
            std::string child = path.empty() ? it.key() : std::string(path) + "." + it.key();
            out.set(it.key(), fromJsonValue(it.value(), child));
        }
        return out;
    }
    dz::json::detail::fail(K::typeMismatch, path, "expected a value, found " + dz::json::detail::typeName(v));
}

// Each kind maps to its own property-list kind; a real goes over as its double value without the
// single flag, and a packed series goes over as Reals32 with the floats unchanged.
dz::propertylist::Value toPropertyListValue(const KeyedValue& v) {
    namespace pl = dz::propertylist;
    switch (v.kind()) {
        case KeyedValue::Kind::boolean: return pl::Value(v.booleanValue());
        case KeyedValue::Kind::integer: return pl::Value(v.integerValue());
        case KeyedValue::Kind::real: return pl::Value(v.realValue());
        case KeyedValue::Kind::string: return pl::Value(v.stringValue());
        case KeyedValue::Kind::data: return pl::Value(v.dataValue());
        case KeyedValue::Kind::array: {
            pl::Array out;
            out.reserve(v.elements().size());
            for (const auto& e : v.elements()) out.push_back(toPropertyListValue(e));
            return pl::Value(std::move(out));
        }
        case KeyedValue::Kind::real32Array: return pl::Value(pl::Reals32(v.real32Elements()));
        case KeyedValue::Kind::dictionary: {
            pl::Dictionary out;
            out.reserve(v.keys().size());
            for (std::size_t i = 0; i < v.keys().size(); ++i)
                out.emplace_back(v.keys()[i], toPropertyListValue(v.values()[i]));
            return pl::Value(std::move(out));
        }
    }
    return pl::Value();
}

// std::visit needs Convert to accept every alternative of content. Reals32 comes back packed,
// while scalar reals come back as plain reals without the single flag, which keyedReal32 accepts.
KeyedValue fromPropertyListValue(const dz::propertylist::Value& v) {
    namespace pl = dz::propertylist;
    struct Convert {
        KeyedValue operator()(bool b) const { return KeyedValue::boolean(b); }
        KeyedValue operator()(std::int64_t n) const { return KeyedValue::integer(n); }
        KeyedValue operator()(double d) const { return KeyedValue::real(d); }
        KeyedValue operator()(const std::string& s) const { return KeyedValue::string(s); }
        KeyedValue operator()(const pl::Data& d) const { return KeyedValue::data(d); }
        KeyedValue operator()(const pl::Array& a) const {
            KeyedValue out = KeyedValue::array();
            out.reserve(a.size());
            for (const auto& e : a) out.append(fromPropertyListValue(e));
            return out;
        }
        // Entries go through set, so their order is kept and a repeated key keeps the later value
        // at the earlier position.
        KeyedValue operator()(const pl::Dictionary& d) const {
            KeyedValue out = KeyedValue::dictionary();
            for (const auto& [key, e] : d) out.set(key, fromPropertyListValue(e));
            return out;
        }
        KeyedValue operator()(const pl::Reals32& r) const { return KeyedValue::real32Array(r); }
    };
    return std::visit(Convert{}, v.content);
}

namespace {
// Article-prefixed names for error texts; a real32Array reports as "an array" because readers
// treat it as one.
const char* kindName(KeyedValue::Kind k) {
    switch (k) {
        case KeyedValue::Kind::boolean: return "a Boolean";
        case KeyedValue::Kind::integer: return "an integer";
        case KeyedValue::Kind::real: return "a real number";
        case KeyedValue::Kind::string: return "a string";
        case KeyedValue::Kind::data: return "data";
        case KeyedValue::Kind::array:
        case KeyedValue::Kind::real32Array: return "an array";
        case KeyedValue::Kind::dictionary: return "a dictionary";
    }
    return "a value";
}
}  // namespace

// Accepts an integer, or a real with no fraction part, then checks the inclusive [min, max] range.
// For example, 3.0 reads as 3; 3.5, NaN and infinities fail with dataCorrupted; and 300 with max
// 255 fails with valueOutOfRange naming 300.
std::int64_t keyedInteger(const KeyedValue& v, std::int64_t min, std::int64_t max, std::string_view path) {
    std::int64_t n = 0;
    if (v.kind() == KeyedValue::Kind::integer) {
        n = v.integerValue();
    } else if (v.kind() == KeyedValue::Kind::real) {
        // JSON may write an integral number with a fraction part ("1.0"); the JSON coder
        // accepts it for integer fields and so does this reader.
        double d = v.realValue();
        if (!std::isfinite(d) || std::trunc(d) != d)
            dz::json::detail::fail(K::dataCorrupted, path, "expected an integer");
        // fitsInt64 runs before the cast because converting a double outside the int64 range is
        // undefined behaviour in C++.
        if (!dz::numeric::fitsInt64(d))
            dz::json::detail::fail(K::valueOutOfRange, path, "number does not fit");
        n = static_cast<std::int64_t>(d);
    } else {
        dz::json::detail::fail(K::typeMismatch, path, std::string("expected an integer, found ") + kindName(v.kind()));
    }
    if (n < min || n > max) dz::json::detail::fail(K::valueOutOfRange, path, "number " + std::to_string(n) + " does not fit");
    return n;
}

// Accepts reals and integers; an integer passes through double first, so one beyond 2^53 may
// already be rounded before narrowing.
float keyedReal32(const KeyedValue& v, std::string_view path) {
    double d = 0;
    if (v.kind() == KeyedValue::Kind::real) {
        d = v.realValue();
    } else if (v.kind() == KeyedValue::Kind::integer) {
        d = static_cast<double>(v.integerValue());
    } else {
        dz::json::detail::fail(K::typeMismatch, path, std::string("expected a number, found ") + kindName(v.kind()));
    }
    // Refuse only what would round to infinity: the shortest text of the largest float
    // ("3.4028235e+38") reads as a double just above it and must still fit.
    if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp+127)
        dz::json::detail::fail(K::valueOutOfRange, path, "number does not fit a float");
    // 0x1.ffffffp+127 lies halfway between the largest float (0x1.fffffep+127) and 2^128, so
    // anything below it rounds to a finite float; infinities and NaN skip the test and convert to
    // the matching non-finite float.
    return static_cast<float>(d);
}

// Keeps a reference, so v must outlive the reader and every reference that required returns; the
// kind check at construction lets later lookups assume a dictionary.
KeyedReader::KeyedReader(const KeyedValue& v, std::string path) : value_(v), path_(std::move(path)) {
    if (v.kind() != KeyedValue::Kind::dictionary)
        dz::json::detail::fail(K::typeMismatch, path_, std::string("expected a dictionary, found ") + kindName(v.kind()));
}

// Path "quality" with key "warnings" gives "quality.warnings"; an empty path gives the key alone.
std::string KeyedReader::childPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const KeyedValue& KeyedReader::required(std::string_view key) const {
    const KeyedValue* v = value_.find(key);
    if (!v) dz::json::detail::fail(K::keyNotFound, childPath(key), "key not found");
    return *v;
}

std::int64_t KeyedReader::integer(std::string_view key, std::int64_t min, std::int64_t max) const {
    return keyedInteger(required(key), min, max, childPath(key));
}

float KeyedReader::real32(std::string_view key) const { return keyedReal32(required(key), childPath(key)); }

std::string KeyedReader::string(std::string_view key) const {
    const KeyedValue& v = required(key);
    if (v.kind() != KeyedValue::Kind::string)
        dz::json::detail::fail(K::typeMismatch, childPath(key), std::string("expected a string, found ") + kindName(v.kind()));
    return v.stringValue();
}

// Only absence gives nullopt; a present member of another kind still throws typeMismatch through
// string().
std::optional<std::string> KeyedReader::optionalString(std::string_view key) const {
    if (!value_.find(key)) return std::nullopt;
    return string(key);
}

// A packed series is copied straight out; a plain array has each element read by keyedReal32, so
// one bad element fails the whole read and is named by a path such as "signal.samples[3]".
std::vector<float> KeyedReader::real32Array(std::string_view key) const {
    const KeyedValue& v = required(key);
    std::string p = childPath(key);
    if (v.kind() == KeyedValue::Kind::real32Array) return v.real32Elements();
    if (v.kind() != KeyedValue::Kind::array)
        dz::json::detail::fail(K::typeMismatch, p, std::string("expected an array, found ") + kindName(v.kind()));
    std::vector<float> out;
    out.reserve(v.elements().size());
    for (std::size_t i = 0; i < v.elements().size(); ++i)
        out.push_back(keyedReal32(v.elements()[i], p + "[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace dz::timemap
