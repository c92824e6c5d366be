/*
 * Implements the dates, error paths, parsing and writing declared for the JSON coders. Reading
 * runs parse, which puts the text through prepareForParsing before nlohmann's parser, and then
 * decode, which reports failures through detail::fail and DecodingError::within. Writing runs
 * write into writeValue, which recurses through the tree and hands every string to writeString and
 * every double to writeDouble. Dates come in two forms, a plain number of seconds or ISO-8601
 * text, and Options chooses between them on both the read and the write side.
 */
#include "Platform/Json/Json.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "Platform/Crypto/Base64.h"
#include "Platform/Text/Text.h"

namespace dz {

Date Date::now() {
    using namespace std::chrono;
    // The seconds since the Unix epoch, with the fraction kept, shifted by fromUnixSeconds to the
    // 2001 origin.
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnixSeconds(unix);
}

bool Date::hasIso8601Form() const {
    // Anything else would not survive a round trip through parseIso8601.
    constexpr double kFirst = -62167219200.0;  // 0000-01-01T00:00:00Z in Unix seconds
    constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z
    // Flooring first makes the check match what iso8601 writes. A NaN fails both comparisons, so
    // non-finite dates are refused along with out-of-range ones.
    const double unix = std::floor(unixSeconds());
    return unix >= kFirst && unix <= kLast;
}

std::string Date::iso8601() const {
    if (!hasIso8601Form()) throw std::out_of_range("date outside the years 0000 to 9999");
    // floor rather than truncation, so -0.5 Unix seconds is written as 1969-12-31T23:59:59Z, the
    // second it falls in.
    const double unix = std::floor(unixSeconds());
    auto t = static_cast<std::time_t>(unix);
    std::tm tm{};
    // POSIX gmtime_r converts to UTC broken-down time. tm_year counts from 1900 and tm_mon from 0,
    // hence the adjustments below.
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

namespace {
// Reads exactly n ASCII digits at pos. Fails on a short string or any non-digit, and leaves out
// untouched on failure.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, unsigned m, unsigned d) {
    // Counts January and February as months of the previous year, so the leap day falls at the end
    // of the counted year.
    y -= m <= 2;
    // Floor division into 400-year eras of 146097 days, so negative years round toward the earlier
    // era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1. For January, (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example, 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe 135080. Then 4*146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
}  // namespace

std::optional<Date> Date::parseIso8601(std::string_view s) {
    int y, mo, d, h, mi, se;
    // Twenty characters is the shortest accepted form, "YYYY-MM-DDTHH:MM:SSZ", so every fixed
    // index below is in range.
    if (s.size() < 20) return std::nullopt;
    if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d) ||
        s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, se))
        return std::nullopt;
    // A second of 60 is accepted and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February is listed with 29 days, and the 29th is then refused outside leap years, so
    // 2100-02-29 fails and 2000-02-29 passes.
    if (d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return std::nullopt;
    long long offset = 0;
    // Everything after the seconds must be exactly "Z" or a six-character offset. Fractional
    // seconds therefore fail here.
    std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // A positive offset means local time is ahead of UTC, so it is subtracted below.
        // "07:00:00+02:00" reads as 05:00:00Z.
        offset = (oh * 3600LL + om * 60LL) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    long long unix = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400LL + h * 3600LL +
                     mi * 60LL + se - offset;
    return Date::fromUnixSeconds(static_cast<double>(unix));
}

}  // namespace dz

namespace dz::json {

// what() carries "path: detail", or only the detail at the root, while path() and description()
// keep the two parts apart.
DecodingError::DecodingError(Kind kind, std::string path, std::string detail)
    : std::runtime_error(path.empty() ? detail : path + ": " + detail),
      kind_(kind),
      path_(std::move(path)),
      description_(std::move(detail)) {}

DecodingError DecodingError::within(std::string_view outer) const {
    if (outer.empty()) return *this;
    std::string full(outer);
    // An inner path that starts with an index joins directly and any other joins with a dot. Under
    // "clips", "[2].rawValue" becomes "clips[2].rawValue" and "name" becomes "clips.name".
    if (!path_.empty()) full += (path_.front() == '[' ? "" : ".") + path_;
    return DecodingError(kind_, std::move(full), description_);
}

namespace detail {

void fail(DecodingError::Kind kind, std::string_view path, std::string text) {
    throw DecodingError(kind, std::string(path), std::move(text));
}

std::string typeName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::object: return "an object";
        case Value::value_t::array: return "an array";
        case Value::value_t::string: return "a string";
        case Value::value_t::boolean: return "a Boolean";
        case Value::value_t::binary: return "binary data";
        case Value::value_t::discarded: return "nothing";
        // The integer, unsigned and float kinds all land here.
        default: return "a number";
    }
}

std::optional<__int128> exactInteger(const Value& v) {
    // The unsigned test comes first: nlohmann also counts unsigned values as integers, and reading
    // those above INT64_MAX as int64_t would wrap them.
    if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<__int128>(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // Anything beyond 2^100 is out of every field's range anyway; clamp before converting.
        if (std::fabs(d) > 1e30) return d > 0 ? (static_cast<__int128>(1) << 100) : -(static_cast<__int128>(1) << 100);
        // After the clamp above, the cast is within __int128's range. A clamped value of 2^100
        // exceeds every integer field and fails there as out of range.
        return static_cast<__int128>(d);
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

// The platform's reader refuses documents nested deeper than this; so do we, because
// the tree's copy, comparison and our writer recurse, and a peer could otherwise crash
// us with a few kilobytes of brackets.
constexpr int kMaxNesting = 512;

// One pass over the text outside strings: refuses too deep a nesting, and spells each
// bare "-0" as "-0.0". The parser would store "-0" as the integer 0 and lose the sign,
// yet it is how the writer spells a negative zero double, so it must read back as one.
// Anything else that is malformed is left for the parser to report.
std::optional<std::string> prepareForParsing(std::string_view text) {
    // Stays empty unless some "-0" is rewritten, so the usual case parses the caller's text
    // without a copy.
    std::optional<std::string> rewritten;
    // How much of the original text has already been moved into rewritten.
    std::size_t copied = 0;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets inside
            // strings are never counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting)
                throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                                    "the data is not valid JSON (nested more than 512 levels deep)");
        } else if (c == ']' || c == '}') {
            // Unbalanced closers are not checked here; the parser reports them.
            --depth;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0') {
            const std::size_t after = i + 2;
            // "-0.5", "-0e1" and "-01" are left alone. Only a "-0" that ends its number is
            // rewritten, so "[-0,1]" becomes "[-0.0,1]".
            if (after < text.size() && std::string_view(".eE0123456789").find(text[after]) != std::string_view::npos)
                continue;
            if (!rewritten) rewritten.emplace().reserve(text.size() + 8);
            rewritten->append(text.substr(copied, after - copied));
            rewritten->append(".0");
            copied = after;
        }
    }
    // Copies the tail after the last rewrite.
    if (rewritten) rewritten->append(text.substr(copied));
    return rewritten;
}

}  // namespace

Value parse(std::string_view text) {
    const std::optional<std::string> prepared = prepareForParsing(text);
    // text now views prepared, which lives until the function returns, so it stays valid through
    // the parse.
    if (prepared) text = *prepared;
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Every parser failure becomes dataCorrupted with an empty path, and the library's message
        // is kept in parentheses.
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", std::string("the data is not valid JSON (") + e.what() + ")");
    }
}

double floatAsDouble(float f) {
    // Infinities and NaN pass through unchanged; writeDouble refuses them later.
    if (!std::isfinite(f)) return static_cast<double>(f);
    char buf[64];
    // The shortest digits that read back as the same float. From those, from_chars gives the
    // nearest double, so 0.1f becomes 0.1.
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

Bytes decodeBytes(const Value& v, std::string_view path) {
    // Wrong JSON type is typeMismatch, while a string that fails to decode is dataCorrupted.
    if (!v.is_string()) detail::fail(DecodingError::Kind::typeMismatch, path, "expected base64 text, found " + detail::typeName(v));
    auto b = crypto::base64Decode(v.get_ref<const std::string&>());
    if (!b) detail::fail(DecodingError::Kind::dataCorrupted, path, "the text is not valid base64");
    return *b;
}

Value encodeBytes(const Bytes& bytes) { return Value(crypto::base64Encode(bytes)); }

dz::crypto::Uuid decodeUuid(const Value& v, std::string_view path) {
    using Kind = DecodingError::Kind;
    if (!v.is_string()) detail::fail(Kind::typeMismatch, path, "expected a UUID string, found " + detail::typeName(v));
    auto uuid = dz::crypto::Uuid::parse(v.get_ref<const std::string&>());
    if (!uuid) detail::fail(Kind::dataCorrupted, path, "attempted to decode UUID from invalid UUID string");
    return *uuid;
}

Value encodeUuid(const dz::crypto::Uuid& uuid) { return Value(uuid.string()); }

Date decodeDate(const Value& v, const Options& o, std::string_view path) {
    if (o.dates == DateForm::secondsSince2001) {
        if (!v.is_number()) detail::fail(DecodingError::Kind::typeMismatch, path, "expected a date number, found " + detail::typeName(v));
        // Any JSON number, integers included, is taken as seconds since 2001.
        return Date{v.get<double>()};
    }
    if (!v.is_string()) detail::fail(DecodingError::Kind::typeMismatch, path, "expected an ISO-8601 date, found " + detail::typeName(v));
    auto d = Date::parseIso8601(v.get_ref<const std::string&>());
    if (!d) detail::fail(DecodingError::Kind::dataCorrupted, path, "expected date string to be ISO8601-formatted");
    return *d;
}

Value encodeDate(Date date, const Options& o) {
    if (o.dates == DateForm::secondsSince2001) return Value(date.secondsSince2001);
    try {
        return Value(date.iso8601());
    } catch (const std::out_of_range&) {
        // The range failure from iso8601 is turned into the writer's own error type.
        throw EncodingError("Unable to encode a date outside the years 0000 to 9999 as ISO-8601 text.");
    }
}

// ---- writer -------------------------------------------------------------------------

namespace {

void writeString(std::string& out, const std::string& s) {
    // Our own reader refuses malformed UTF-8, so writing it would leave a document that
    // can never be read back (a file name from disk is the usual way it gets in).
    if (!text::isValidUtf8(s)) throw EncodingError("Unable to encode a string that is not valid UTF-8 as JSON.");
    out += '"';
    // Bytes of 0x80 and above are copied unchanged, so multi-byte UTF-8 passes through unescaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// The shortest digits that read back as the same double, laid out as the platform's
// coder does: plain decimal from 1e-4 up to 2^53 ("100000", "0.0001", "1.5"), otherwise
// exponential with a signed exponent of at least two digits ("1e+21", "1e-05").
// Bare to_chars would choose by length and write 100000 as "1e+05".
void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        throw EncodingError(std::string("Unable to encode a non-finite number (") +
                            (std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf") + ") as JSON.");
    }
    if (d == 0) {
        // Written without a fraction; prepareForParsing turns "-0" back into a negative zero on
        // reading.
        out += std::signbit(d) ? "-0" : "0";
        return;
    }
    char buf[64];
    // Scientific form always gives one leading digit, an optional fraction and a signed exponent,
    // for example "1.5e+00".
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // "-1.2345e+02"
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits(1, sci[0]);
    // The fraction digits sit between the '.' at index 1 and the 'e', so digits becomes the
    // mantissa without its point, "15".
    if (e > 1) digits.append(sci.substr(2, e - 2));
    int exponent = 0;
    const char* expBegin = sci.data() + e + 2;  // after "e" and its sign
    std::from_chars(expBegin, sci.data() + sci.size(), exponent);
    // from_chars read only the magnitude after the sign, so the sign is applied here.
    if (sci[e + 1] == '-') exponent = -exponent;

    if (negative) out += '-';
    const int n = static_cast<int>(digits.size());
    // 2^53 itself is still written in plain decimal; only larger magnitudes switch to exponential.
    if (exponent < -4 || std::fabs(d) > 9007199254740992.0) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        // Pads the exponent to two digits: 1e-5 becomes "1e-05".
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        // 0.0001 has exponent -4, giving "0." followed by three zeros and then "1".
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 < n) {
        // 1.5 has exponent 0 and two digits, so the point goes after the first digit.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
        out += digits;
        // 100000 has one digit and exponent 5, so five zeros follow: "100000".
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    }
}

void writeValue(std::string& out, const Value& v, Style style, int depth) {
    const bool pretty = style == Style::prettySorted;
    // Does nothing in the compact styles. Pretty output indents two spaces per nesting level.
    auto newline = [&](int d) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    switch (v.type()) {
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Value::value_t::number_float: writeDouble(out, v.get<double>()); return;
        case Value::value_t::string: writeString(out, v.get_ref<const std::string&>()); return;
        case Value::value_t::array: {
            // Empty containers stay on one line even in the pretty style.
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeValue(out, e, style, depth + 1);
            }
            newline(depth);
            out += ']';
            return;
        }
        case Value::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            // Pointers into the tree, so sorting moves no keys or values.
            std::vector<std::pair<const std::string*, const Value*>> items;
            items.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
            if (style != Style::compactOrdered)
                std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
            out += '{';
            bool first = true;
            for (const auto& [k, e] : items) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                writeString(out, *k);
                out += pretty ? " : " : ":";
                writeValue(out, *e, style, depth + 1);
            }
            newline(depth);
            out += '}';
            return;
        }
        // Binary and discarded values have no JSON text.
        default: throw EncodingError("Unable to encode this value as JSON.");
    }
}

}  // namespace

std::string write(const Value& value, Style style) {
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

// ---- objects ------------------------------------------------------------------------

ObjectReader::ObjectReader(const Value& v, const Options& o, std::string path)
    : value_(v), options_(o), path_(std::move(path)) {
    // The reader keeps a reference to v, which must outlive it.
    if (!v.is_object()) detail::fail(DecodingError::Kind::typeMismatch, path_, "expected an object, found " + detail::typeName(v));
}

const Value* ObjectReader::find(std::string_view key) const {
    auto it = value_.find(key);
    // A null value counts as missing, so optional gives nothing and required fails with
    // keyNotFound.
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string ObjectReader::childPath(std::string_view key) const {
    // At the root the key stands alone; otherwise it is joined with a dot, as in "clip.name".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

}  // namespace dz::json
