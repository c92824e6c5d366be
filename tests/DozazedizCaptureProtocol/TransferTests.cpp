/*
 * Tests transfer-file chunk arithmetic and the order in which TransferFile::validate and
 * TransferManifest::validate report the first broken rule. It also covers JSON round trips and
 * TransferStatus::validate checked against its manifest. The local file() builder produces a
 * consistent file whose hash list length matches chunkCount. manifest() wraps files with schema
 * version 1, fresh IDs and a fixed creation time, and each case then edits one or two fields.
 * Expected verified byte counts come from real chunk lengths, where a file's last chunk is often
 * short.
 */
#include <gtest/gtest.h>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

using testing::bytesOf;
using testing::Error;
using testing::protocolError;

TransferFile file(std::uint64_t byteLength, std::uint32_t chunkSize, TransferFileRole role = TransferFileRole::captureVideo,
                  std::string name = "capture.mov") {
    // value_or(0) lets a zero chunk size still build a file with no hashes, leaving validate() to
    // report the bad size.
    auto n = TransferFile::chunkCount(byteLength, chunkSize).value_or(0);
    return TransferFile{Uuid::random(), role, std::move(name), byteLength, bytesOf(32), chunkSize,
                        std::vector<Bytes>(n, bytesOf(32))};
}

TransferManifest manifest(std::vector<TransferFile> files) {
    return TransferManifest{1, dz::domain::TransferID(), dz::domain::ProjectID(), std::nullopt, std::move(files),
                            dz::Date::fromUnixSeconds(1772366400)};
}

// chunkCount rounds up: 10 bytes at 4 per chunk splits into 4, 4 and 2, so 3 chunks. chunkLength
// gives the remainder for the last index and 0 for an index past the end.
TEST(TransferFile, ChunkArithmetic) {
    EXPECT_EQ(TransferFile::chunkCount(10, 4), 3u);
    EXPECT_EQ(TransferFile::chunkCount(8, 4), 2u);
    EXPECT_EQ(TransferFile::chunkCount(0, 1), 0u);
    EXPECT_EQ(TransferFile::chunkCount(5, 0), std::nullopt);
    EXPECT_EQ(TransferFile::chunkLength(10, 4, 0), 4u);
    EXPECT_EQ(TransferFile::chunkLength(10, 4, 2), 2u);
    EXPECT_EQ(TransferFile::chunkLength(10, 4, 3), 0u);
}

// The rule itself is the shared safe-path test's; here, that a transfer file applies it.
TEST(TransferFile, SafeNames) {
    for (const char* good : {"capture.mov", "a/b.json"}) {
        auto f = file(1, 1, TransferFileRole::guide, good);
        EXPECT_NO_THROW(f.validate()) << good;
    }
    for (const char* bad : {"/a", "a/.."}) {
        auto f = file(1, 1, TransferFileRole::guide, bad);
        EXPECT_EQ(protocolError([&] { f.validate(); }), Error::unsafeRelativePath()) << bad;
    }
}

// Each case starts from file(10, 4) with three hashes and applies one change. The cases that break
// two fields at once fix the order validate() checks in: relative name, then file digest, then
// chunk size, then chunk count, then each chunk hash's length.
TEST(TransferFile, ValidationOrderAndChunkCounts) {
    struct Case {
        const char* name;
        std::function<void(TransferFile&)> change;
        std::optional<Error> expected;
    };
    const Error count = Error::invalidTransfer("chunk count");
    const std::vector<Case> cases = {
        {"10 bytes in 4-byte chunks need 3 hashes", [](auto&) {}, std::nullopt},
        {"2 hashes", [](auto& f) { f.chunkHashes.pop_back(); }, count},
        {"4 hashes", [](auto& f) { f.chunkHashes.push_back(bytesOf(32)); }, count},
        {"empty file needs no hash",
         [](auto& f) {
             f.byteLength = 0;
             f.chunkSize = 1;
             f.chunkHashes.clear();
         },
         std::nullopt},
        {"empty file with a hash",
         [](auto& f) {
             f.byteLength = 0;
             f.chunkSize = 1;
             f.chunkHashes = {bytesOf(32)};
         },
         count},
        {"more than 2^32 chunks",
         [](auto& f) {
             // 4294967297 is 2^32 + 1, so with one-byte chunks the count passes 2^32 and the three
             // hashes cannot match it.
             f.byteLength = 4294967297ULL;
             f.chunkSize = 1;
         },
         count},
        {"chunk size 0", [](auto& f) { f.chunkSize = 0; }, Error::invalidTransfer("chunk size")},
        {"chunk size past the limit", [](auto& f) { f.chunkSize = 8388609; }, Error::invalidTransfer("chunk size")},
        {"chunk size at the limit",
         [](auto& f) {
             // 8388608 is maximumNegotiatedChunkPayload; the whole 10-byte file then fits in one
             // chunk, so exactly one hash is needed.
             f.chunkSize = 8388608;
             f.chunkHashes = {bytesOf(32)};
         },
         std::nullopt},
        {"digest before chunk size",
         [](auto& f) {
             f.sha256 = Bytes(31);
             f.chunkSize = 0;
         },
         Error::invalidHash("sha256")},
        {"name before digest",
         [](auto& f) {
             f.relativeName = "../x";
             f.sha256 = Bytes(31);
             f.chunkSize = 0;
         },
         Error::unsafeRelativePath()},
        {"short chunk hash", [](auto& f) { f.chunkHashes[1] = Bytes(31); }, Error::invalidHash("chunk hash")},
        {"chunk size before chunk count",
         [](auto& f) {
             f.chunkSize = 0;
             f.chunkHashes.clear();
         },
         Error::invalidTransfer("chunk size")},
        {"chunk count before chunk hashes", [](auto& f) { f.chunkHashes = {Bytes(31)}; }, count},
    };
    // SCOPED_TRACE labels any failing expectation with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = file(10, 4);
        c.change(f);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { f.validate(); }), *c.expected);
        else
            EXPECT_NO_THROW(f.validate());
    }
}

// Version 0 and an empty file list both fail as "manifest fields", while version 2 passes.
TEST(TransferManifest, ValidationOrder) {
    auto video = file(10, 4);
    auto audio = file(3, 4, TransferFileRole::captureAudio, "audio.caf");
    EXPECT_NO_THROW(manifest({video, audio}).validate());

    auto zero = manifest({video});
    zero.schemaVersion = 0;
    EXPECT_EQ(protocolError([&] { zero.validate(); }), Error::invalidTransfer("manifest fields"));
    EXPECT_EQ(protocolError([&] { manifest({}).validate(); }), Error::invalidTransfer("manifest fields"));
    auto two = manifest({video});
    two.schemaVersion = 2;
    EXPECT_NO_THROW(two.validate());

    auto sameRole = audio;
    sameRole.role = TransferFileRole::captureVideo;
    EXPECT_EQ(protocolError([&] { manifest({video, sameRole}).validate(); }),
              Error::invalidTransfer("duplicate file role"));

    // ID and name are both copied from the video file while roles differ. The ID error is the one
    // reported, so IDs are checked before names.
    auto sameID = audio;
    sameID.fileID = video.fileID;
    sameID.relativeName = video.relativeName;
    EXPECT_EQ(protocolError([&] { manifest({video, sameID}).validate(); }),
              Error::invalidTransfer("duplicate file ID"));

    // "é" precomposed and decomposed name one file.
    auto nfc = file(1, 1, TransferFileRole::guide, "caf\xC3\xA9.caf");
    auto nfd = file(1, 1, TransferFileRole::captureAudio, "cafe\xCC\x81.caf");
    // Name comparison folds Unicode normalization, so the precomposed and decomposed spellings
    // collide even with distinct roles and IDs.
    EXPECT_EQ(protocolError([&] { manifest({nfc, nfd}).validate(); }), Error::invalidTransfer("duplicate file name"));
    // Letter case is not folded, so an uppercase spelling stays a distinct name.
    auto upper = file(1, 1, TransferFileRole::captureAudio, "CAF\xC3\x89.caf");
    EXPECT_NO_THROW(manifest({nfc, upper}).validate());
}

TEST(TransferManifest, JsonRoundTripInBothDateForms) {
    auto m = manifest({file(10, 4), file(0, 1, TransferFileRole::checksums, "checksums.json")});
    m.captureID = dz::domain::CaptureID();
    // The ISO form writes createdAt as an ISO 8601 string; both this form and the default form
    // must decode back to an equal manifest.
    auto isoJson = m.toJson(testing::iso());
    EXPECT_EQ(isoJson["createdAt"], "2026-03-01T12:00:00Z");
    EXPECT_EQ(TransferManifest::fromJson(isoJson, testing::iso()), m);
    EXPECT_EQ(TransferManifest::fromJson(m.toJson({}), {}), m);

    // Without a captureID the key is left out of the JSON, and decoding restores nullopt.
    m.captureID.reset();
    auto json = m.toJson({});
    EXPECT_FALSE(json.contains("captureID"));
    EXPECT_EQ(TransferManifest::fromJson(json, {}), m);
}

TEST(TransferManifest, FilesAreValidatedWhileReading) {
    // schemaVersion 0 would fail the manifest check, yet the path error is reported, so fromJson
    // rejects the file before any manifest-level rule.
    auto m = manifest({file(1, 1, TransferFileRole::guide, "/etc/passwd")});
    m.schemaVersion = 0;
    EXPECT_EQ(protocolError([&] { TransferManifest::fromJson(m.toJson({}), {}); }), Error::unsafeRelativePath());
    auto json = manifest({file(1, 1)}).toJson({});
    // An unknown role string is a decoding failure, not a protocol validation error.
    json["files"][0]["role"] = "video";
    EXPECT_THROW(TransferManifest::fromJson(json, {}), dz::json::DecodingError);
}

TEST(TransferFileStatus, CreationSortsButReadingKeepsOrder) {
    // The constructor sorts and keeps duplicates: {2, 0, 2} becomes {0, 2, 2}. fromJson keeps {2,
    // 0} as read, leaving order checks to TransferStatus::validate.
    TransferFileStatus s(Uuid::random(), {2, 0, 2});
    EXPECT_EQ(s.completedChunks, (std::vector<std::uint32_t>{0, 2, 2}));
    auto json = s.toJson({});
    json["completedChunks"] = {2, 0};
    EXPECT_EQ(TransferFileStatus::fromJson(json, {}).completedChunks, (std::vector<std::uint32_t>{2, 0}));
}

TEST(TransferStatus, HeldAgainstItsManifest) {
    auto ten = file(10, 4);  // chunks of 4, 4 and 2 bytes
    // Three one-byte chunks, so each completed chunk of this file adds exactly 1 verified byte.
    auto three = file(3, 1, TransferFileRole::captureAudio, "audio.caf");
    auto m = manifest({ten, three});

    // Builds a status listing both files in manifest order, with the given completed chunk indices
    // and verified byte total.
    auto status = [&](TransferState state, std::vector<std::uint32_t> tenChunks, std::vector<std::uint32_t> threeChunks,
                      std::uint64_t verified) {
        TransferStatus s{m.transferID, state, {}, verified, std::nullopt};
        s.files.push_back(TransferFileStatus{});
        s.files.back().fileID = ten.fileID;
        s.files.back().completedChunks = std::move(tenChunks);
        s.files.push_back(TransferFileStatus{});
        s.files.back().fileID = three.fileID;
        s.files.back().completedChunks = std::move(threeChunks);
        return s;
    };
    struct Case {
        const char* name;
        TransferStatus s;
        std::optional<Error> expected;
    };
    const Error bitmap = Error::invalidTransfer("status chunk bitmap");
    const Error verified = Error::invalidTransfer("status verified bytes");
    // Verified bytes sum real chunk lengths. {0, 2} of the ten-byte file is 4 + 2 = 6, not 8. {1}
    // plus all three one-byte chunks is 4 + 3 = 7, every chunk gives 10 + 3 = 13, and dropping one
    // one-byte chunk gives 12. Indices must rise strictly and stay below the chunk count, and only
    // the committed state needs every chunk.
    std::vector<Case> cases = {
        {"short last chunk counts its real length", status(TransferState::receiving, {0, 2}, {}, 6), std::nullopt},
        {"whole chunks counted", status(TransferState::receiving, {0, 2}, {}, 8), verified},
        {"unordered", status(TransferState::receiving, {2, 0}, {}, 6), bitmap},
        {"repeated", status(TransferState::receiving, {0, 0}, {}, 8), bitmap},
        {"past the end", status(TransferState::receiving, {3}, {}, 0), bitmap},
        {"both files", status(TransferState::receiving, {1}, {0, 1, 2}, 7), std::nullopt},
        {"committed and complete", status(TransferState::committed, {0, 1, 2}, {0, 1, 2}, 13), std::nullopt},
        {"committed missing one chunk", status(TransferState::committed, {0, 1, 2}, {0, 2}, 12),
         Error::invalidTransfer("committed status incomplete")},
        {"the same while receiving", status(TransferState::receiving, {0, 1, 2}, {0, 2}, 12), std::nullopt},
    };
    // Swapped entries still pass with 4 + 1 = 5 bytes, so files are matched by ID, not by
    // position.
    auto reversed = status(TransferState::receiving, {1}, {0}, 5);
    std::swap(reversed.files[0], reversed.files[1]);
    cases.push_back({"files in another order", reversed, std::nullopt});

    auto twice = status(TransferState::receiving, {}, {}, 0);
    twice.files[1].fileID = ten.fileID;
    cases.push_back({"a file named twice", twice, Error::invalidTransfer("status file identity")});

    auto stranger = status(TransferState::receiving, {}, {}, 0);
    stranger.files[1].fileID = Uuid::random();
    cases.push_back({"an unknown file", stranger, Error::invalidTransfer("status file identity")});

    auto missing = status(TransferState::receiving, {}, {}, 0);
    missing.files.pop_back();
    cases.push_back({"one file short", missing, Error::invalidTransfer("status file count")});

    // A freshly constructed TransferID differs from the manifest's, so the status no longer
    // belongs to it.
    auto otherTransfer = status(TransferState::receiving, {}, {}, 0);
    otherTransfer.transferID = dz::domain::TransferID();
    cases.push_back({"another transfer", otherTransfer, Error::invalidTransfer("status transfer ID")});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected)
            EXPECT_EQ(protocolError([&] { c.s.validate(m); }), *c.expected);
        else
            EXPECT_NO_THROW(c.s.validate(m));
    }

    auto invalidManifest = m;
    invalidManifest.files.clear();
    // validate() checks the manifest first, so even the first case, which passes above, fails here
    // with the manifest's own error.
    EXPECT_EQ(protocolError([&] { cases[0].s.validate(invalidManifest); }), Error::invalidTransfer("manifest fields"));
}

TEST(TransferStatus, CommittedEmptyFilesNeedNoChunks) {
    auto empty = file(0, 1);
    auto m = manifest({empty});
    // A zero-byte file has zero chunks, so the committed state is complete with an empty list and
    // zero verified bytes.
    TransferStatus s{m.transferID, TransferState::committed, {TransferFileStatus(empty.fileID, {})}, 0, std::nullopt};
    EXPECT_NO_THROW(s.validate(m));
}

TEST(TransferStatus, JsonRoundTrip) {
    TransferStatus s{dz::domain::TransferID(), TransferState::verifying, {TransferFileStatus(Uuid::random(), {0, 1})},
                     8, std::string("/tmp/package")};
    EXPECT_EQ(TransferStatus::fromJson(s.toJson({}), {}), s);
    // An absent finalPackagePath is left out of the JSON and decodes back as nullopt; the state is
    // written as its raw value.
    s.finalPackagePath.reset();
    auto json = s.toJson({});
    EXPECT_FALSE(json.contains("finalPackagePath"));
    EXPECT_EQ(json["state"], "verifying");
    EXPECT_EQ(TransferStatus::fromJson(json, {}), s);

    TransferChunkRequest request{Uuid::random(), 3, 12};
    EXPECT_EQ(TransferChunkRequest::fromJson(request.toJson({}), {}), request);
}

}  // namespace
}  // namespace dz::capture
