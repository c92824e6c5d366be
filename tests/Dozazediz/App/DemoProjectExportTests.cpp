/*
 * Exports the generated demo project twice through one ExportEngine, once to an .mp4 and once to a
 * .MOV, and probes each file. Each must hold one 1080×1920 avc1 video track and one 48 kHz AAC
 * audio track, last about 2.4 seconds, and carry the QuickTime brand only when it is the .MOV. The
 * progress reports from each export are checked for their order, their messages and their range,
 * and the mixer's scratch folder must be empty afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Dozazediz/Engines/ExportEngine.h"
#include "Dozazediz/Services/DemoMediaGenerator.h"
#include "Platform/Files/Files.h"
#include "Platform/Media/Asset.h"
#include "fixtures/MediaFixtures.h"

namespace dz::engines {
namespace {

using dz::testing::TemporaryFolder;

// One call of the progress callback, kept in arrival order so that the first, second-last and last
// reports can be checked.
struct Report {
    double fraction;
    std::string message;
};

// The eight bytes after the first box's size: "ftyp" and the major brand.
std::string fileBrand(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Zero-filled, so a file shorter than 12 bytes gives zeros in the tail rather than stray
    // bytes.
    char header[12] = {};
    in.read(header, 12);
    // Skips the four-byte box size. For a QuickTime file this yields "ftypqt  ", with two trailing
    // spaces in the brand.
    return std::string(header + 4, 8);
}

TEST(DemoProjectExport, WritesMpeg4AndQuickTimeThatProbeAsThePerformance) {
    TemporaryFolder folder;
    const auto mixFolder = folder / "tmp";
    std::filesystem::create_directories(mixFolder);
    const ExportEngine engine{AudioMixerEngine(mixFolder)};
    std::vector<Report> reports;
    const auto demo = services::DemoMediaGenerator::create(folder / "demo", false);
    const auto project = models::decodeProjectDocument(files::readFile(demo.projectURL));

    // The extension alone picks the container. The brand check below expects "ftypqt  " exactly
    // when the name ends in ".MOV", so the .mp4 must carry another brand.
    for (const char* name : {"performance.mp4", "performance.MOV"}) {
        const auto out = folder / name;
        // One vector serves both exports, so it is emptied first and each export is checked only
        // against its own reports.
        reports.clear();
        engine.exportProject(project, out, [&](double f, const std::string& m) { reports.push_back({f, m}); });
        std::vector<std::string> messages;
        for (const auto& r : reports) messages.push_back(r.message);
        const auto info = media::probeAsset(out);
        ASSERT_EQ(info.videoTracks.size(), 1u) << name;
        EXPECT_EQ(info.videoTracks[0].naturalSize, (media::Size{1080, 1920})) << name;
        EXPECT_EQ(info.videoTracks[0].codec, "avc1") << name;
        ASSERT_EQ(info.audioTracks.size(), 1u) << name;
        EXPECT_EQ(info.audioTracks[0].codec, "aac") << name;
        EXPECT_EQ(info.audioTracks[0].sampleRate, 48000) << name;
        EXPECT_NEAR(info.duration.seconds(), 2.4, 0.05) << name;
        EXPECT_EQ(fileBrand(out).substr(0, 8) == "ftypqt  ", std::string(name).ends_with(".MOV")) << name;

        // Eight is the least the checks below need: the opening report, four placements, the mixed
        // audio, encoding and completion.
        ASSERT_GE(reports.size(), 8u);
        EXPECT_EQ(reports.front().fraction, 0.01);
        EXPECT_EQ(reports.front().message, "Building export composition");
        EXPECT_THAT(messages, ::testing::IsSupersetOf({"Placing Guide", "Placing Harmony", "Placing Guitar",
                                                         "Placing Percussion", "Mixed audio ready"}));
        EXPECT_EQ(reports[reports.size() - 2].fraction, 0.75);
        EXPECT_EQ(reports[reports.size() - 2].message, "Encoding final video");
        EXPECT_EQ(reports.back().fraction, 1.0);
        EXPECT_EQ(reports.back().message, "Export complete");
        for (const auto& r : reports) {
            EXPECT_GE(r.fraction, 0.0);
            EXPECT_LE(r.fraction, 1.0);
        }
        // The engine was given mixFolder for its mix. Checking it after each export means a
        // leftover from the first export fails there and does not carry into the second.
        EXPECT_TRUE(std::filesystem::is_empty(mixFolder)) << "the mixed sound was left behind";
    }
}

}  // namespace
}  // namespace dz::engines
