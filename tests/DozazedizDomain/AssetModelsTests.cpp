/*
 * Tests AssetDescriptor validation order and rules, AssetLocator path and bookmark checks, media
 * metadata limits, error messages, and the JSON form of descriptors and locators.
 * validDescriptor() returns a passing descriptor with fixed UUIDs, so exact compact JSON text can
 * be compared. failureOf() turns validate() into an optional error kind, so each test edits a
 * field and compares the first kind reported. Decoding and validation are kept apart: decoding
 * accepts values that validate() rejects.
 */
#include "DozazedizDomain/AssetModels.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dz::domain;
using E = AssetValidationError::Kind;

namespace {

AssetDescriptor validDescriptor() {
    AssetDescriptor d;
    d.schemaVersion = 1;
    // Fixed UUIDs keep the encoded text identical on every run.
    d.id = AssetID(*dz::crypto::Uuid::parse("11111111-2222-3333-4444-555555555555"));
    d.projectID = ProjectID(*dz::crypto::Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    d.role = AssetRole::captureVideo;
    d.originalFilename = "take.mov";
    d.byteLength = 1234;
    d.sha256 = Bytes(32, 0xAB);
    d.mediaMetadata.duration = RationalTime(1001, 30);
    d.locator = AssetLocator::projectPackageRelativePath("Assets/Capture/take.mov");
    return d;
}

// Only AssetValidationError is caught; any other exception escapes and fails the test.
std::optional<E> failureOf(const AssetDescriptor& d) {
    try {
        d.validate();
    } catch (const AssetValidationError& e) {
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace

// All five rules are broken at once, then repaired one at a time. Each repair exposes the next
// kind, which fixes the order: schema version, filename, digest, locator, media metadata.
TEST(AssetDescriptor, ValidationOrder) {
    auto allBad = validDescriptor();
    allBad.schemaVersion = 0;
    allBad.originalFilename = "..";
    allBad.sha256 = Bytes(5);
    allBad.locator = AssetLocator::appSupportRelativePath("/abs");
    allBad.mediaMetadata.width = 0;
    EXPECT_EQ(failureOf(allBad), E::invalidSchemaVersion);
    allBad.schemaVersion = 2;
    EXPECT_EQ(failureOf(allBad), E::invalidFilename);
    allBad.originalFilename = "take.mov";
    EXPECT_EQ(failureOf(allBad), E::invalidHash);
    allBad.sha256 = Bytes(32);
    EXPECT_EQ(failureOf(allBad), E::unsafeLocator);
    // A missing locator is accepted, so clearing it moves the check on to metadata.
    allBad.locator.reset();
    EXPECT_EQ(failureOf(allBad), E::invalidMediaMetadata);
    allBad.mediaMetadata.width = 1;
    EXPECT_EQ(failureOf(allBad), std::nullopt);

    auto v2 = validDescriptor();
    v2.schemaVersion = 2;
    EXPECT_EQ(failureOf(v2), std::nullopt);
    // Validation changes nothing.
    allBad.sha256 = Bytes(3);
    // Comparing against a copy taken before the throwing call shows that a failed validate()
    // leaves the descriptor unchanged.
    auto copy = allBad;
    EXPECT_THROW(allBad.validate(), AssetValidationError);
    EXPECT_EQ(allBad, copy);
}

TEST(AssetDescriptor, FilenameRule) {
    // Only the exact names "." and "..", the empty string, and names containing a forward or back
    // slash fail. Dots elsewhere and a lone space pass.
    const std::pair<const char*, bool> cases[] = {
        {".", false},        {"..", false},  {"take.mov", true}, {"clips/take.mov", false}, {"clips\\take.mov", false},
        {"", false},         {" ", true},    {"..mov", true},    {"a..b", true},            {"...", true},
        {"take.mov/", false},
    };
    for (auto [name, ok] : cases) {
        auto d = validDescriptor();
        d.originalFilename = name;
        EXPECT_EQ(failureOf(d), ok ? std::nullopt : std::optional<E>(E::invalidFilename)) << name;
    }
}

TEST(AssetDescriptor, DigestMustBe32Bytes) {
    for (std::size_t n : {0u, 31u, 33u}) {
        auto d = validDescriptor();
        d.sha256 = Bytes(n);
        // The escaping locator would fail later in the order; getting the digest error shows the
        // length check runs first.
        d.locator = AssetLocator::projectPackageRelativePath("../escape");  // the digest step comes first
        EXPECT_EQ(failureOf(d), E::invalidHash) << n;
    }
    // Only the digest length is checked, so any 32-byte content passes.
    auto zeros = validDescriptor();
    zeros.sha256 = Bytes(32, 0);
    EXPECT_EQ(failureOf(zeros), std::nullopt);
}

TEST(AssetLocator, Validation) {
    // The rule itself is the shared safe-path test's; here, that both path cases apply it.
    const std::pair<const char*, bool> paths[] = {
        {"Assets/Capture/take.mov", true},
        {"/Assets/take.mov", false},
        {"Assets/../take.mov", false},
    };
    // Both relative-path cases must accept and reject the same paths.
    for (auto [path, ok] : paths) {
        for (auto locator : {AssetLocator::projectPackageRelativePath(path), AssetLocator::appSupportRelativePath(path)}) {
            if (ok) {
                EXPECT_NO_THROW(locator.validate()) << path;
            } else {
                EXPECT_THROW(locator.validate(), AssetValidationError) << path;
            }
        }
    }
    // A bookmark needs non-empty data and a non-empty last known path; unlike the relative cases,
    // that path may be absolute.
    EXPECT_THROW(AssetLocator::securityScopedBookmark({}, "/Volumes/Media/take.mov").validate(), AssetValidationError);
    EXPECT_THROW(AssetLocator::securityScopedBookmark({1, 2}, "").validate(), AssetValidationError);
    EXPECT_NO_THROW(AssetLocator::securityScopedBookmark({1, 2}, "/Volumes/Media/take.mov").validate());
    try {
        AssetLocator::appSupportRelativePath("/x").validate();
    } catch (const AssetValidationError& e) {
        EXPECT_STREQ(e.what(), "The asset locator is not package-relative and safe.");
    }
}

TEST(MediaMetadata, Check) {
    // Each check starts from empty metadata, where every field is absent, and sets only the fields
    // under test.
    auto withMeta = [](auto edit) {
        auto d = validDescriptor();
        d.mediaMetadata = MediaMetadata{};
        edit(d.mediaMetadata);
        return failureOf(d);
    };
    EXPECT_EQ(withMeta([](MediaMetadata&) {}), std::nullopt);
    // Zero duration is allowed, negative is not; width, height, frame-rate denominator, sample
    // rate and channel count fail at zero or below, as tested.
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.duration = RationalTime::zero(); }), std::nullopt);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.duration = RationalTime(-1, 600); }), E::invalidMediaMetadata);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.width = 0; }), E::invalidMediaMetadata);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.height = -4; }), E::invalidMediaMetadata);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.frameRateDenominator = -1; }), E::invalidMediaMetadata);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.sampleRate = 0; }), E::invalidMediaMetadata);
    EXPECT_EQ(withMeta([](MediaMetadata& m) { m.channelCount = 0; }), E::invalidMediaMetadata);
    // An empty codec string passes, and valid values in other fields do not change that.
    EXPECT_EQ(withMeta([](MediaMetadata& m) {
                  m.codec = "";
                  m.frameRateNumerator = 30000;
                  m.sampleRate = 48000;
              }),
              std::nullopt);
}

TEST(AssetValidationError, Messages) {
    const std::pair<E, const char*> cases[] = {
        {E::invalidSchemaVersion, "The asset schema version is invalid."},
        {E::invalidFilename, "The asset filename is invalid."},
        {E::invalidHash, "The asset digest is not a SHA-256 value."},
        {E::unsafeLocator, "The asset locator is not package-relative and safe."},
        {E::invalidMediaMetadata, "The asset media metadata is invalid."},
    };
    for (auto [kind, message] : cases) EXPECT_STREQ(AssetValidationError(kind).what(), message);
}

// compactOrdered writes keys in a fixed order, so the whole text can be matched. An absent locator
// is left out, and empty metadata encodes as {}.
TEST(AssetDescriptor, JsonRoundTripAndForm) {
    auto d = validDescriptor();
    d.locator.reset();
    d.mediaMetadata = MediaMetadata{};
    const auto text = dz::json::encodeText(d, dz::json::Style::compactOrdered);
    // IDs nest under "rawValue", the digest is base64 text, and forward slashes appear escaped as
    // \/.
    EXPECT_EQ(text,
              R"({"schemaVersion":1,"id":{"rawValue":"11111111-2222-3333-4444-555555555555"},)"
              R"("projectID":{"rawValue":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},"role":"captureVideo",)"
              R"("originalFilename":"take.mov","byteLength":1234,)"
              R"("sha256":"q6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s=","mediaMetadata":{}})");
    EXPECT_EQ(dz::json::decodeText<AssetDescriptor>(text), d);

    auto full = validDescriptor();
    full.mediaMetadata = MediaMetadata{RationalTime(3, 2), 1080, 1920, 30000, 1001, 48000, 2, "hvc1"};
    for (auto locator : {AssetLocator::appSupportRelativePath("Projects/a/b.mov"),
                         AssetLocator::projectPackageRelativePath("Assets/x.mov"),
                         AssetLocator::securityScopedBookmark({0, 1, 2, 255}, "/Volumes/Media/take.mov")}) {
        full.locator = locator;
        // Every locator case round-trips, and equal values give equal hashes.
        auto back = dz::json::decode<AssetDescriptor>(dz::json::encode(full));
        EXPECT_EQ(back, full);
        EXPECT_EQ(std::hash<AssetDescriptor>{}(back), std::hash<AssetDescriptor>{}(full));
    }
    // A locator encodes as an object keyed by its case name, with the associated value under "_0"
    // and the bookmark's path under "lastKnownPath".
    EXPECT_EQ(dz::json::encodeText(*full.locator, dz::json::Style::compactOrdered),
              R"({"securityScopedBookmark":{"_0":"AAEC\/w==","lastKnownPath":"\/Volumes\/Media\/take.mov"}})");
    EXPECT_EQ(dz::json::encodeText(AssetLocator::projectPackageRelativePath("a/b"), dz::json::Style::compactOrdered),
              R"({"projectPackageRelativePath":{"_0":"a\/b"}})");
}

// Decoding keeps invalid values as they are; rejecting them is left to an explicit validate()
// call.
TEST(AssetDescriptor, DecodingDoesNotValidate) {
    auto d = validDescriptor();
    d.schemaVersion = 0;
    d.sha256 = Bytes(5);
    d.locator = AssetLocator::projectPackageRelativePath("../../etc/passwd");
    auto back = dz::json::decode<AssetDescriptor>(dz::json::encode(d));
    EXPECT_EQ(back, d);
    EXPECT_THROW(back.validate(), AssetValidationError);
}

TEST(AssetDescriptor, DecodingFailures) {
    auto json = dz::json::encode(validDescriptor());
    auto with = [&](auto edit) {
        auto copy = json;
        edit(copy);
        return copy;
    };
    // Role strings that match no raw value, including differently cased ones, fail to decode.
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j["role"] = "sourcevideo"; })), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j["role"] = "other"; })), dz::json::DecodingError);
    // mediaMetadata is required even when empty. A negative byteLength, text that is not base64,
    // and a bare string ID without its "rawValue" object all fail.
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j.erase("mediaMetadata"); })), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j["byteLength"] = -1; })), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j["sha256"] = "not base64!"; })), dz::json::DecodingError);
    EXPECT_THROW(dz::json::decode<AssetDescriptor>(with([](auto& j) { j["id"] = "11111111-2222-3333-4444-555555555555"; })),
                 dz::json::DecodingError);
    // A null locator decodes as absent, and null metadata fields decode as absent ones, equal to
    // empty MediaMetadata.
    auto nullLocator = dz::json::decode<AssetDescriptor>(with([](auto& j) { j["locator"] = nullptr; }));
    EXPECT_FALSE(nullLocator.locator.has_value());
    auto nullMeta = dz::json::decode<AssetDescriptor>(with([](auto& j) {
        j["mediaMetadata"] = dz::json::Value::parse(R"({"duration":null,"width":null,"codec":null})");
    }));
    EXPECT_EQ(nullMeta.mediaMetadata, MediaMetadata{});
}

TEST(AssetLocator, DecodingNeedsExactlyOneCaseKey) {
    auto decodeLocator = [](const char* text) { return dz::json::decodeText<AssetLocator>(text); };
    try {
        // Two recognised case keys fail as typeMismatch with this message.
        decodeLocator(R"({"appSupportRelativePath":{"_0":"a"},"projectPackageRelativePath":{"_0":"b"}})");
        ADD_FAILURE();
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(e.kind(), dz::json::DecodingError::Kind::typeMismatch);
        EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."), std::string::npos);
    }
    // No case key, only an unknown key, a payload without "_0", a non-string "_0", a null payload,
    // or a bookmark without lastKnownPath all fail.
    EXPECT_THROW(decodeLocator("{}"), dz::json::DecodingError);
    EXPECT_THROW(decodeLocator(R"({"other":{"_0":"a"}})"), dz::json::DecodingError);
    EXPECT_THROW(decodeLocator(R"({"appSupportRelativePath":{}})"), dz::json::DecodingError);
    EXPECT_THROW(decodeLocator(R"({"appSupportRelativePath":{"_0":3}})"), dz::json::DecodingError);
    EXPECT_THROW(decodeLocator(R"({"appSupportRelativePath":null})"), dz::json::DecodingError);
    EXPECT_THROW(decodeLocator(R"({"securityScopedBookmark":{"_0":"AAE="}})"), dz::json::DecodingError);
    // Unknown keys beside a single recognised case key, at either level, are ignored.
    EXPECT_EQ(decodeLocator(R"({"projectPackageRelativePath":{"_0":"a/b","x":1},"foreign":true})"),
              AssetLocator::projectPackageRelativePath("a/b"));
    EXPECT_EQ(decodeLocator(R"({"securityScopedBookmark":{"_0":"AAE=","lastKnownPath":"/x"}})"),
              AssetLocator::securityScopedBookmark({0, 1}, "/x"));
}

TEST(AssetLocator, EqualityAndHashDistinguishCases) {
    auto a = AssetLocator::appSupportRelativePath("x");
    auto p = AssetLocator::projectPackageRelativePath("x");
    // The same path under different cases compares unequal, so the set below keeps two of the
    // three values.
    EXPECT_NE(a, p);
    EXPECT_EQ(a, AssetLocator::appSupportRelativePath("x"));
    // Bookmarks with the same data still differ when their last known paths differ.
    EXPECT_NE(AssetLocator::securityScopedBookmark({1}, "/a"), AssetLocator::securityScopedBookmark({1}, "/b"));
    std::unordered_set<AssetLocator> set{a, p, AssetLocator::appSupportRelativePath("x")};
    EXPECT_EQ(set.size(), 2u);
    // Role raw values spell the case names exactly, and lookup from a raw value is case-sensitive.
    EXPECT_EQ(rawValue(AssetRole::derivedExport), "derivedExport");
    EXPECT_EQ(assetRoleFromRawValue("capturePackage"), AssetRole::capturePackage);
    EXPECT_EQ(assetRoleFromRawValue("CapturePackage"), std::nullopt);
}
