/*
 * Checks VideoFileFilter's rules on Url values. Five video extensions and project JSON files are
 * matched without regard to case, only on file URLs, and only when the extension ends the last
 * path component. It also checks that list filtering keeps input order and drops repeats only in
 * the unique variant, and how Url::parse turns dropped text into file or web URLs.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Services/VideoFileFilter.h"

using dz::services::Url;
using dz::services::VideoFileFilter;

namespace {

TEST(VideoFileFilter, AcceptsTheFiveExtensionsInAnyCase) {
    struct Case {
        const char* name;
        bool passes;
    };
    // Only the final extension of the last component counts, so clip.mov.txt, a bare trailing dot
    // and a .mov folder above a plain file all fail.
    const Case cases[] = {
        {"CLIP.MOV", true},  {"clip.Mp4", true},      {"clip.hevc", true}, {"clip.m4v", true},
        {"clip.qt", true},   {"clip.avi", false},     {"clip.mov.txt", false}, {"clip.mkv", false},
        {"clip", false},     {"clip.", false},        {"dir.mov/clip", false},
    };
    for (const auto& c : cases) {
        auto url = Url::file(std::string("/takes/") + c.name);
        EXPECT_EQ(VideoFileFilter::isSupportedVideoURL(url), c.passes) << c.name;
    }
    // A supported extension on a web URL is still refused, while the same path as a file URL
    // passes.
    EXPECT_FALSE(VideoFileFilter::isSupportedVideoURL(Url::parse("https://example.com/clip.mov")));
    EXPECT_TRUE(VideoFileFilter::isSupportedVideoURL(Url::parse("file:///takes/clip.mov")));
}

TEST(VideoFileFilter, ProjectFilesAreTheJsonFilesOpenProjectTakes) {
    const struct {
        const char* name;
        bool project;
    } cases[] = {
        {"Mine.dozazediz.json", true}, {"project.JSON", true}, {"notes.json.mov", false},
        {"clip.mov", false},           {"json", false},        {"dir.json/clip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoFileFilter::isProjectFileURL(Url::file(std::string("/takes/") + c.name)), c.project) << c.name;
    }
    EXPECT_FALSE(VideoFileFilter::isProjectFileURL(Url::parse("https://example.com/Mine.dozazediz.json")));
    EXPECT_FALSE(VideoFileFilter::isSupportedVideoURL(Url::file("/takes/Mine.dozazediz.json")));
}

TEST(VideoFileFilter, KeepsOrderAndDropsRepeatedPathsOnlyWhenAskedTo) {
    auto a = Url::file("/t/a.mov"), b = Url::file("/t/b.mp4"), upperA = Url::file("/t/A.mov");
    auto web = Url::parse("http://host/t/c.mov"), text = Url::file("/t/notes.txt");
    // From a, text, b, a, web, upperA the plain filter keeps a, b, a, upperA. The unique one drops
    // the second a but keeps upperA, whose path differs only in case.
    std::vector<Url> input{a, text, b, a, web, upperA};
    EXPECT_EQ(VideoFileFilter::supportedVideoURLs(input), (std::vector<Url>{a, b, a, upperA}));
    EXPECT_EQ(VideoFileFilter::uniqueSupportedVideoURLs(input), (std::vector<Url>{a, b, upperA}));
    EXPECT_TRUE(VideoFileFilter::supportedVideoURLs({}).empty());
    EXPECT_TRUE(VideoFileFilter::uniqueSupportedVideoURLs({}).empty());
}

TEST(Url, ParsesDroppedItemsAndPlainPaths) {
    // Percent escapes are decoded and a localhost host is dropped. Plain and relative paths become
    // file URLs as given.
    EXPECT_EQ(Url::parse("file:///home/me/My%20Take.MOV"), Url::file("/home/me/My Take.MOV"));
    EXPECT_EQ(Url::parse("file://localhost/x/y.mp4"), Url::file("/x/y.mp4"));
    EXPECT_EQ(Url::parse("/plain/path.mov"), Url::file("/plain/path.mov"));
    EXPECT_EQ(Url::parse("relative/take.mov"), Url::file("relative/take.mov"));
    // The scheme is lowercased and the query is left out of the path.
    auto web = Url::parse("HTTPS://host/a.mov?x=1");
    EXPECT_EQ(web.scheme, "https");
    EXPECT_EQ(web.path, "/a.mov");
    EXPECT_EQ(VideoFileFilter::supportedExtensions().size(), 5u);
}

}  // namespace
