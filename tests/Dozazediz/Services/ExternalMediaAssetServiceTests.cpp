/*
 * Tests `ExternalMediaAssetService::registerMedia`, which turns a probed media file into a project
 * asset descriptor. The descriptor holds the file's size and SHA-256, picture and sound facts from
 * the probe info, and a locator. When the bookmark maker returns bytes, the file stays where it is
 * and the locator is a security-scoped bookmark. When the maker throws or returns nothing, the
 * file is copied under `Assets/Original/<asset id>/` and the locator is package-relative. The
 * `Registration` fixture gives each test a temporary folder and a package path inside it that does
 * not yet exist. The tests also cover the order of failures and how size and codec are derived.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Dozazediz/Services/ExternalMediaAssetService.h"
#include "DozazedizDomain/RationalTime.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/Bookmark.h"
#include "fixtures/MediaFixtures.h"

namespace fs = std::filesystem;
using namespace dz::services;
using dz::domain::AssetLocator;
using dz::domain::ProjectID;
using dz::media::MediaTime;

namespace {

// Every descriptor is registered against this one project ID, so tests can compare `projectID`
// directly.
const ProjectID kProject(*dz::crypto::Uuid::parse("0000AAAA-0000-4000-8000-000000000001"));

using Bytes = dz::crypto::Bytes;

// Both makers stand in for a bookmark that cannot be made. One throws and the other returns empty
// bytes, and either way the file is copied into the package.
Bytes noBookmark(const fs::path&) { throw std::runtime_error("bookmarks are unavailable here"); }
Bytes emptyBookmark(const fs::path&) { return {}; }

// Hashes the file into the same `Bytes` type the descriptor stores, so the two compare directly.
Bytes sha256Of(const fs::path& path) {
    auto d = dz::crypto::sha256File(path);
    return Bytes(d.begin(), d.end());
}

struct Registration : ::testing::Test {
    dz::testing::TemporaryFolder tmp;
    // Left uncreated, so a test can see whether registration made any folder inside it.
    fs::path package = tmp / "pkg";

    fs::path clip(const std::string& name, const dz::testing::ClipSpec& recipe) {
        fs::path path = tmp / name;
        dz::testing::writeClip(path, recipe);
        return path;
    }
    // With no maker passed, the overload without a bookmark argument is used. In the first test
    // below, that overload produces a working security-scoped bookmark.
    RegisteredExternalMedia registerFile(const fs::path& path,
                                         const ExternalMediaAssetService::BookmarkMaker& bookmark = nullptr) {
        auto info = dz::media::probeAsset(path);
        if (bookmark) return ExternalMediaAssetService::registerMedia(path, info, info.duration, kProject, package, bookmark);
        return ExternalMediaAssetService::registerMedia(path, info, info.duration, kProject, package);
    }
};

// A quarter-turn transform on a 1920 × 1080 clip must be recorded as 1080 × 1920. A rate of
// 30000/1001 is recorded as 29970/1000.
TEST_F(Registration, RotatedPhoneClipWithBookmark) {
    dz::testing::ClipSpec recipe;
    recipe.width = 1920;
    recipe.height = 1080;
    recipe.frameCount = 2;
    recipe.frameRateNumerator = 30000;
    recipe.frameRateDenominator = 1001;
    recipe.transform = {0, 1, -1, 0, 1080, 0};
    recipe.sampleRate = 44100;
    recipe.channelCount = 2;
    recipe.audioFrames = 4410;
    recipe.sound = dz::testing::sineTone(440, 44100);
    auto path = clip("Portrait Take.mov", recipe);

    auto r = registerFile(path);
    const auto& d = r.descriptor;
    EXPECT_EQ(r.mediaURL, path);
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.projectID, kProject);
    EXPECT_EQ(d.role, dz::domain::AssetRole::sourceVideo);
    EXPECT_EQ(d.originalFilename, "Portrait Take.mov");
    EXPECT_EQ(d.byteLength, fs::file_size(path));
    EXPECT_EQ(d.sha256, sha256Of(path));
    EXPECT_EQ(d.mediaMetadata.width, 1080);
    EXPECT_EQ(d.mediaMetadata.height, 1920);
    EXPECT_EQ(d.mediaMetadata.frameRateNumerator, 29970);
    EXPECT_EQ(d.mediaMetadata.frameRateDenominator, 1000);
    EXPECT_EQ(d.mediaMetadata.codec, "avc1");
    EXPECT_EQ(d.mediaMetadata.sampleRate, 44100);
    EXPECT_EQ(d.mediaMetadata.channelCount, 2);
    auto info = dz::media::probeAsset(path);
    EXPECT_EQ(d.mediaMetadata.duration, dz::domain::RationalTime(info.duration));
    ASSERT_TRUE(d.locator);
    EXPECT_EQ(d.locator->kind(), AssetLocator::Kind::securityScopedBookmark);
    EXPECT_EQ(d.locator->lastKnownPath(), path.string());
    EXPECT_EQ(dz::files::resolveBookmark(d.locator->bookmark()).path, path);
    // With a bookmark, no copy folder is created in the package.
    EXPECT_FALSE(fs::exists(package / "Assets/Original"));  // nothing copied

    auto again = registerFile(path);
    // Registering the same file twice yields two distinct asset IDs.
    EXPECT_NE(again.descriptor.id, d.id);
}

TEST_F(Registration, CopiesIntoThePackageWhenNoBookmarkCanBeMade) {
    dz::testing::ClipSpec recipe;  // 64 x 36 at 30 fps, no sound
    auto path = clip("take.mp4", recipe);
    for (const auto& maker : {ExternalMediaAssetService::BookmarkMaker(noBookmark),
                              ExternalMediaAssetService::BookmarkMaker(emptyBookmark)}) {
        auto r = registerFile(path, maker);
        const std::string uuid = r.descriptor.id.rawValue().string();
        const fs::path copy = package / "Assets/Original" / uuid / "take.mp4";
        EXPECT_EQ(r.mediaURL, copy);
        ASSERT_TRUE(r.descriptor.locator);
        EXPECT_EQ(*r.descriptor.locator, AssetLocator::projectPackageRelativePath("Assets/Original/" + uuid + "/take.mp4"));
        EXPECT_EQ(sha256Of(copy), sha256Of(path));
        // The frame rate is kept over 1000 here too: 30 fps is recorded as 30000/1000.
        EXPECT_EQ(r.descriptor.mediaMetadata.frameRateNumerator, 30000);
        EXPECT_FALSE(r.descriptor.mediaMetadata.sampleRate);
        EXPECT_FALSE(r.descriptor.mediaMetadata.channelCount);
    }
}

// With width zero the clip has no picture facts. All five video fields are empty while the sample
// rate and channel count are still filled.
TEST_F(Registration, AudioOnlyFileHasNoPictureFacts) {
    dz::testing::ClipSpec recipe;
    recipe.width = 0;
    recipe.sampleRate = 48000;
    recipe.audioFrames = 4800;
    recipe.sound = dz::testing::sineTone(220, 48000);
    auto r = registerFile(clip("voice.mov", recipe));
    const auto& m = r.descriptor.mediaMetadata;
    EXPECT_FALSE(m.width);
    EXPECT_FALSE(m.height);
    EXPECT_FALSE(m.frameRateNumerator);
    EXPECT_FALSE(m.frameRateDenominator);
    EXPECT_FALSE(m.codec);
    EXPECT_EQ(m.sampleRate, 48000);
    EXPECT_EQ(m.channelCount, 1);
}

// A missing path is rejected as `missingFile`, and a zero-byte file as `unreadableFile`. Both
// happen before the package folder is created.
TEST_F(Registration, FailuresInOrder) {
    dz::media::AssetInfo noTracks;
    auto expectError = [&](const fs::path& path, ExternalMediaAssetError::Kind kind, const MediaTime& duration) {
        try {
            ExternalMediaAssetService::registerMedia(path, noTracks, duration, kProject, package, noBookmark);
            ADD_FAILURE() << path;
        } catch (const ExternalMediaAssetError& e) {
            EXPECT_EQ(e.kind(), kind) << path;
        }
    };
    expectError(tmp / "nothing-here.mov", ExternalMediaAssetError::Kind::missingFile, MediaTime::make(1, 1));
    std::ofstream(tmp / "empty.mov").close();
    expectError(tmp / "empty.mov", ExternalMediaAssetError::Kind::unreadableFile, MediaTime::make(1, 1));
    EXPECT_FALSE(fs::exists(package));  // stopped before any copy

    EXPECT_STREQ(ExternalMediaAssetError(ExternalMediaAssetError::Kind::missingFile).what(),
                 "The selected media file is no longer available.");
    EXPECT_STREQ(ExternalMediaAssetError(ExternalMediaAssetError::Kind::unreadableFile).what(),
                 "Dozazediz could not index the selected media file.");
    EXPECT_STREQ(ExternalMediaAssetError(ExternalMediaAssetError::Kind::bookmarkUnavailable).what(),
                 "Dozazediz could not save access to the selected media file.");

    // An unusable duration fails after the copy was made, and the copy stays.
    std::ofstream(tmp / "data.mov") << "not really a movie";
    // The first two checks pass and the file is copied, then the indefinite duration fails to
    // convert. The package keeps exactly one copy folder.
    EXPECT_THROW(ExternalMediaAssetService::registerMedia(tmp / "data.mov", noTracks, MediaTime::indefinite(),
                                                          kProject, package, noBookmark),
                 dz::domain::RationalTimeError);
    ASSERT_TRUE(fs::exists(package / "Assets/Original"));
    EXPECT_EQ(std::distance(fs::directory_iterator(package / "Assets/Original"), fs::directory_iterator()), 1);

    // A package folder that cannot be made passes the file system's error on.
    std::ofstream(tmp / "blocked-root").close();
    // A regular file sits where the package folder should go, so creating the package folder
    // fails. The file system's exception reaches the caller unchanged.
    EXPECT_THROW(ExternalMediaAssetService::registerMedia(tmp / "data.mov", noTracks, MediaTime::make(1, 1), kProject,
                                                          tmp / "blocked-root", noBookmark),
                 fs::filesystem_error);
}

TEST_F(Registration, SizeIsTheNaturalSizeMappedAsAVector) {
    // The transform maps the size as a vector, not the frame's bounding box: a rotation
    // that is not a quarter turn gives (a·w + c·h, b·w + d·h), sides made positive and at least 1.
    std::ofstream(tmp / "tilted.mov") << "bytes";
    struct Case {
        dz::media::AffineTransform transform;
        dz::media::Size natural;
        std::int64_t width, height;
    };
    // Row 1: 0.6·1920 − 0.8·1080 = 288 and 0.8·1920 + 0.6·1080 = 2184. Row 3: −1920 and −1080 are
    // made positive. Row 4: 0.8·30 − 0.6·40 = 0, raised to 1, and 0.6·30 + 0.8·40 = 50. The
    // translation terms play no part.
    const Case cases[] = {
        {{0.6, 0.8, -0.8, 0.6, 0, 0}, {1920, 1080}, 288, 2184},
        {{0, 1, -1, 0, 1080, 0}, {1920, 1080}, 1080, 1920},
        {{-1, 0, 0, -1, 1920, 1080}, {1920, 1080}, 1920, 1080},
        {{0.8, 0.6, -0.6, 0.8, 0, 0}, {30, 40}, 1, 50},
    };
    for (const auto& c : cases) {
        dz::media::AssetInfo info;
        dz::media::VideoTrackInfo track;
        track.naturalSize = c.natural;
        track.preferredTransform = c.transform;
        info.videoTracks = {track};
        auto r = ExternalMediaAssetService::registerMedia(tmp / "tilted.mov", info, MediaTime::make(1, 1), kProject,
                                                          package);
        EXPECT_EQ(r.descriptor.mediaMetadata.width, c.width) << c.transform.a;
        EXPECT_EQ(r.descriptor.mediaMetadata.height, c.height) << c.transform.a;
    }
}

TEST_F(Registration, CodecIsRecordedWheneverTheTrackDescribesItsCoding) {
    std::ofstream(tmp / "described.mov") << "bytes";
    struct Case {
        bool described;
        std::uint32_t fourCC;
        std::optional<std::string> codec;
    };
    const Case cases[] = {
        {true, 0x61766331u, "avc1"},
        {true, 0, "????"},
        {true, 0x61766300u, "avc?"},
        {false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        dz::media::AssetInfo info;
        dz::media::VideoTrackInfo track;
        track.naturalSize = {640, 360};
        track.hasFormatDescription = c.described;
        track.codecFourCC = c.fourCC;
        info.videoTracks = {track};
        auto r = ExternalMediaAssetService::registerMedia(tmp / "described.mov", info, MediaTime::make(1, 1), kProject,
                                                          package);
        EXPECT_EQ(r.descriptor.mediaMetadata.codec, c.codec) << c.fourCC;
    }
}

TEST_F(Registration, NamesAndFilesTheDescriptorCannotHold) {
    dz::media::AssetInfo noTracks;
    // A backslash is legal in a Linux file name but not in an asset's.
    std::ofstream(tmp / "odd\\name.mov") << "bytes";
    // The backslash is rejected by asset validation as `invalidFilename`, not by the file system.
    try {
        ExternalMediaAssetService::registerMedia(tmp / "odd\\name.mov", noTracks, MediaTime::make(1, 1), kProject,
                                                 package);
        FAIL();
    } catch (const dz::domain::AssetValidationError& e) {
        EXPECT_EQ(e.kind(), dz::domain::AssetValidationError::Kind::invalidFilename);
    }
    // A folder has no file size to index.
    fs::create_directories(tmp / "folder.mov");
    // A directory passes the existence check, but reading its size fails with a
    // `filesystem_error`.
    EXPECT_THROW(ExternalMediaAssetService::registerMedia(tmp / "folder.mov", noTracks, MediaTime::make(1, 1),
                                                          kProject, package, noBookmark),
                 fs::filesystem_error);
}

}  // namespace
