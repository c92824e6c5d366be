/*
 * Tests CapturePackageValidator::validate on capture packages written by the CaptureTake fixture
 * into a temporary folder. Received holds one take and its package. A test changes the take before
 * write or changes the written files and transfer manifest afterwards, then validates and compares
 * the LocalProjectPackageError thrown. The failure table has one fault per case, except one that
 * also shows the project is compared before any member file is read. Other tests cover the
 * returned URLs, the optional guide check, an index with an extra key, and a member whose
 * attributes cannot be read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"
#include "fixtures/TemporaryFolder.h"

using namespace dz::localhub;
using dz::capture::CaptureEventKind;
using dz::capture::CaptureManifest;
using dz::capture::TransferFileRole;
using dz::capture::TransferManifest;
using dz::testing::CapturePackage;
using dz::testing::CaptureTake;
using PE = LocalProjectPackageError;
namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so folder exists before package is derived from it.
struct Received {
    dz::testing::TemporaryFolder folder;
    fs::path package = folder / "Assets" / "Capture" / "take";
    CaptureTake take;
    CapturePackage written;

    // Must run before member or rewriteTransfer, which both read written.
    void write() { written = take.writePackage(package); }
    // Returns the URL of the first entry with that role, or an empty path when the transfer
    // manifest lists none.
    fs::path member(TransferFileRole role) const {
        for (const auto& f : written.transfer.files)
            if (f.role == role) return dz::transport::memberFileURL(package, f);
        return {};
    }
    // Edits a copy and writes it over the package's transfer manifest. written keeps the original
    // entries, so member still resolves against them.
    void rewriteTransfer(const std::function<void(TransferManifest&)>& edit) {
        TransferManifest m = written.transfer;
        edit(m);
        CaptureTake::writeTransferManifest(package, m);
    }
    // The guide is checked only when an asset or a hash is passed; with neither, validate skips
    // the guide.
    ValidatedCapturePackage validate(std::optional<dz::domain::AssetID> guide = std::nullopt,
                                     std::optional<std::vector<std::uint8_t>> hash = std::nullopt) const {
        return CapturePackageValidator::validate(package, take.projectID, guide, hash);
    }
};

}  // namespace

TEST(CapturePackageValidator, AcceptsAValidPackageAsPassed) {
    Received r;
    r.write();
    // The path has a "." component: packageURL comes back exactly as passed, not normalised, and
    // member URLs are formed by joining it with each member's file name.
    const fs::path given = r.folder / "Assets" / "." / "Capture" / "take";
    const auto validated = CapturePackageValidator::validate(given, r.take.projectID);
    EXPECT_EQ(validated.packageURL, given) << "returned exactly as passed";
    const fs::path video = r.member(TransferFileRole::captureVideo);
    EXPECT_EQ(validated.captureMediaURL, given / video.filename());
    EXPECT_EQ(video.filename().string(),
              r.written.transfer.files[0].fileID.string() + ".mov") << "upper-case identifier and .mov";
    EXPECT_EQ(validated.captureManifestURL, given / r.member(TransferFileRole::captureManifest).filename());
    EXPECT_EQ(validated.capture.captureID, r.take.captureID);
}

TEST(CapturePackageValidator, ReportsTheFirstFailureInOrder) {
    struct Case {
        const char* what;
        std::function<void(Received&)> before;  // on the take, before writing
        std::function<void(Received&)> after;   // on the written package
        PE error;
    };
    // Truncates a member by one byte, so its length and digest no longer match its entry.
    auto shortenBy1 = [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); };
    const std::vector<Case> cases = {
        {"no folder", nullptr, [](Received& r) { fs::remove_all(r.package); }, PE::invalidRoot()},
        {"transfer schema 2", nullptr, [](Received& r) { r.rewriteTransfer([](auto& m) { m.schemaVersion = 2; }); },
         PE::unsupportedSchema()},
        {"transfer schema 0", nullptr, [](Received& r) { r.rewriteTransfer([](auto& m) { m.schemaVersion = 0; }); },
         PE::invalidManifest()},
        {"another project, before any member is read", nullptr,
         [](Received& r) {
             // The video is deleted and the project changed, yet projectMismatch is reported, so
             // the project is compared before any member is looked at.
             fs::remove(r.member(TransferFileRole::captureVideo));
             r.rewriteTransfer([](auto& m) { m.projectID = dz::domain::ProjectID(); });
         },
         PE::projectMismatch()},
        {"a member one byte short", nullptr, [&](Received& r) { shortenBy1(r.member(TransferFileRole::clockAnchors)); },
         PE::checksumMismatch(TransferFileRole::clockAnchors)},
        {"a member with a changed byte", nullptr,
         [](Received& r) {
             auto bytes = dz::files::readFileBytes(r.member(TransferFileRole::captureVideo));
             bytes[0] ^= 1;
             dz::files::writeFileAtomically(r.member(TransferFileRole::captureVideo), bytes);
         },
         PE::checksumMismatch(TransferFileRole::captureVideo)},
        {"members stored under their relative names", nullptr,
         [](Received& r) {
             // Both the capture manifest and the video are renamed with a .moved extension, and
             // the error names the video.
             for (auto role : {TransferFileRole::captureManifest, TransferFileRole::captureVideo})
                 fs::rename(r.member(role), r.package / r.member(role).filename().replace_extension(".moved"));
         },
         PE::missingFile(TransferFileRole::captureVideo)},
        {"no capture ID", nullptr, [](Received& r) { r.rewriteTransfer([](auto& m) { m.captureID.reset(); }); },
         PE::captureIdentityMismatch()},
        {"only a began event",
         [](Received& r) {
             // Resizing to one keeps only the first event.
             r.take.editManifest = [](CaptureManifest& m) { m.events.resize(1); };
         },
         nullptr, PE::invalidManifest()},
        {"media size unlike the settings",
         [](Received& r) { r.take.editManifest = [](CaptureManifest& m) { m.media->width = 720; }; }, nullptr,
         PE::invalidManifest()},
        {"no clock anchors entry", nullptr,
         [](Received& r) {
             r.rewriteTransfer([](auto& m) {
                 // Dropping the clock anchors entry from the file list is reported as
                 // invalidClockEvidence, not as a missing file.
                 std::erase_if(m.files, [](const auto& f) { return f.role == TransferFileRole::clockAnchors; });
             });
         },
         PE::invalidClockEvidence()},
        {"capture audio not in the index",
         [](Received& r) {
             // Audio is written but left out of the checksum index.
             r.take.audio = dz::testing::patternBytes(300, 4);
             r.take.indexCoversAudio = false;
         },
         nullptr, PE::invalidChecksumIndex()},
        {"media digest unlike the video",
         [](Received& r) { r.take.editManifest = [](CaptureManifest& m) { m.media->sha256[0] ^= 1; }; }, nullptr,
         PE::mediaIdentityMismatch()},
        {"media length unlike the video",
         [](Received& r) { r.take.editManifest = [](CaptureManifest& m) { m.media->byteLength += 1; }; }, nullptr,
         PE::mediaIdentityMismatch()},
    };
    // Each case gets a fresh Received and package.
    for (const auto& c : cases) {
        Received r;
        if (c.before) c.before(r);
        r.write();
        if (c.after) c.after(r);
        EXPECT_EQ(dz::testing::thrownError<PE>([&] { r.validate(); }), c.error) << c.what;
    }
}

// Two events at the same instant pass, so event times need not strictly increase, and audio the
// index does cover passes too.
TEST(CapturePackageValidator, EqualEventTimesAndAudioCoveredByTheIndexPass) {
    Received r;
    r.take.audio = dz::testing::patternBytes(300, 4);
    r.take.editManifest = [](CaptureManifest& m) {
        m.events = {{CaptureEventKind::began, dz::capture::testing::rt(5), std::nullopt},
                    {CaptureEventKind::stopped, dz::capture::testing::rt(5), std::nullopt}};
    };
    r.write();
    EXPECT_NO_THROW(r.validate());
}

TEST(CapturePackageValidator, ChecksTheGuideOnlyWhenAsked) {
    const std::vector<std::uint8_t> guideHash(32, 0xAB);  // the fixture's guide digest
    Received matching;
    matching.write();
    const auto guideAsset = matching.written.capture.guideAssetID;
    EXPECT_NO_THROW(matching.validate());
    EXPECT_NO_THROW(matching.validate(guideAsset, guideHash));
    // A guide asset other than the manifest's fails, and so does a digest other than the
    // fixture's.
    EXPECT_EQ(dz::testing::thrownError<PE>([&] { matching.validate(dz::domain::AssetID()); }), PE::guideMismatch());
    EXPECT_EQ(dz::testing::thrownError<PE>([&] { matching.validate(std::nullopt, std::vector<std::uint8_t>(32, 1)); }),
              PE::guideMismatch());

    Received unmatched;
    // The manifest records that its own guide comparison failed.
    unmatched.take.editManifest = [](CaptureManifest& m) { m.verification.guideHashMatched = false; };
    unmatched.write();
    // With nothing asked, even this manifest passes.
    EXPECT_NO_THROW(unmatched.validate());
    EXPECT_EQ(dz::testing::thrownError<PE>([&] { unmatched.validate(std::nullopt, guideHash); }), PE::guideMismatch())
        << "the phone's own comparison failed, even with an equal digest";
}

// An extra key is added to the checksum index, and the index's own transfer entry is refreshed so
// its checksum still verifies. invalidChecksumIndex therefore comes from the index contents alone.
TEST(CapturePackageValidator, AnIndexWithAnExtraKeyIsInvalid) {
    Received r;
    r.write();
    const fs::path indexURL = r.member(TransferFileRole::checksums);
    auto index = *dz::transport::readChecksumIndex(indexURL);
    index["guide.caf"] = std::vector<std::uint8_t>(32, 2);
    dz::files::writeFileAtomically(indexURL, dz::json::encodeText(index, dz::json::Style::prettySorted));
    r.rewriteTransfer([&](TransferManifest& m) {
        for (auto& f : m.files)
            if (f.role == TransferFileRole::checksums) {
                // The digest is recomputed with the entry's own chunk size so the chunk hashes
                // line up with what validate recomputes.
                const auto d = dz::transport::TransferManifestBuilder::digestFile(indexURL, f.chunkSize);
                f.byteLength = d.byteLength;
                f.sha256 = d.fullDigest;
                f.chunkHashes = d.chunkDigests;
            }
    });
    EXPECT_EQ(dz::testing::thrownError<PE>([&] { r.validate(); }), PE::invalidChecksumIndex());
    // The message names the file by its role.
    EXPECT_STREQ(PE::checksumMismatch(TransferFileRole::captureVideo).what(),
                 "The received captureVideo file failed verification.");
}

TEST(CapturePackageValidator, AMemberWhoseAttributesCannotBeReadIsTheFileSystemsError) {
    Received r;
    r.write();
    // A link to itself is there but cannot be looked at, as root too.
    const fs::path video = r.member(TransferFileRole::captureVideo);
    fs::remove(video);
    // A relative link to its own name, in the same folder.
    fs::create_symlink(video.filename(), video);
    const auto error = dz::testing::thrownError<fs::filesystem_error>([&] { r.validate(); });
    ASSERT_TRUE(error);
    // The filesystem_error with ELOOP propagates as is; it is not turned into missingFile.
    EXPECT_EQ(error->code().value(), ELOOP) << "not missingFile";
}
