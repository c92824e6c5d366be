#pragma once
// A point in time as the platform keeps it: seconds since 2001-01-01T00:00:00Z.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct Date {
    double secondsSince2001 = 0;

    static constexpr double unixEpochOffset = 978307200.0;  // 2001-01-01 in Unix seconds

    static Date now();
    static Date fromUnixSeconds(double s) { return Date{s - unixEpochOffset}; }
    double unixSeconds() const { return secondsSince2001 + unixEpochOffset; }
    Date adding(double seconds) const { return Date{secondsSince2001 + seconds}; }

    // "2026-12-14T05:00:00Z": UTC, whole seconds (any fraction is dropped). Throws
    // std::out_of_range unless hasIso8601Form().
    std::string iso8601() const;
    // Whether iso8601() can write the date: finite, within the years 0000 to 9999 (the
    // text has four year digits).
    bool hasIso8601Form() const;
    // Reads "YYYY-MM-DDTHH:MM:SSZ" or with a "+hh:mm"/"-hh:mm" offset; nothing else.
    static std::optional<Date> parseIso8601(std::string_view text);

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace dz
