/*
 * Checks that a bookmark made from a path resolves to that file's canonical absolute path, is
 * reported stale when another file has taken the name, and fails with fileNotFound once the file
 * is gone. Any truncated or edited byte string must fail with a malformed error instead of
 * resolving.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Files/Bookmark.h"
#include "Platform/Files/Files.h"
#include "fixtures/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace dz::files;
using dz::testing::TemporaryFolder;

namespace {

// Returns the case resolveBookmark throws; if it resolves instead, the test is marked failed and
// unreachable is returned so the caller's comparison fails too.
BookmarkError::Case errorCaseOf(const Bytes& bookmark) {
    try {
        resolveBookmark(bookmark);
    } catch (const BookmarkError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "resolved";
    return BookmarkError::Case::unreachable;
}

}  // namespace

TEST(Bookmark, ResolvesToTheSameFileAndNoticesAnotherFileAtThePath) {
    TemporaryFolder folder;
    const fs::path take = folder / "take one.mov";
    writeFileAtomically(take, std::string_view("original"));
    const Bytes bookmark = makeBookmark(take);

    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{take, false}));

    // Edited in place: still the same file.
    {
        std::FILE* file = std::fopen(take.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputs(" and more", file);
        std::fclose(file);
    }
    // Appending keeps the same file, so the bookmark is not stale.
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{take, false}));

    // Replaced by another file (new inode) under the same name.
    writeFileAtomically(take, std::string_view("replacement"));
    // An atomic rewrite puts a new file at the name, so the path still resolves but stale is set.
    EXPECT_EQ(resolveBookmark(bookmark), (ResolvedBookmark{take, true}));

    fs::remove(take);
    EXPECT_EQ(errorCaseOf(bookmark), BookmarkError::Case::fileNotFound);
}

TEST(Bookmark, HoldsTheAbsoluteRealPath) {
    TemporaryFolder folder;
    fs::create_directory(folder / "media");
    writeFileAtomically(folder / "media" / "a.mov", std::string_view("a"));
    fs::create_symlink(folder / "media" / "a.mov", folder / "link.mov");

    const fs::path real = fs::canonical(folder / "media" / "a.mov");
    EXPECT_EQ(resolveBookmark(makeBookmark(folder / "media" / ".." / "link.mov")).path, real);

    const fs::path previous = fs::current_path();
    fs::current_path(folder / "media");
    // A relative path is made absolute against the current folder when the bookmark is made; the
    // folder is restored before resolving so resolution cannot lean on it.
    const Bytes relative = makeBookmark("a.mov");
    fs::current_path(previous);
    EXPECT_EQ(resolveBookmark(relative).path, real);

    try {
        makeBookmark(folder / "absent.mov");
        ADD_FAILURE() << "made a bookmark of nothing";
    } catch (const BookmarkError& error) {
        EXPECT_EQ(error.errorCase(), BookmarkError::Case::fileNotFound);
    }
}

TEST(Bookmark, MalformedBytesAreRefusedNeverTrusted) {
    TemporaryFolder folder;
    writeFileAtomically(folder / "a.mov", std::string_view("a"));
    const Bytes good = makeBookmark(folder / "a.mov");
    // The fixed part before the path; its last four bytes hold the path length.
    const std::size_t header = 45;
    ASSERT_GT(good.size(), header);

    // Every truncation, including the empty one.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(errorCaseOf(Bytes(good.begin(), good.begin() + static_cast<long>(size))),
                  BookmarkError::Case::malformed)
            << size;
    }

    auto edited = [&](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    auto withPath = [&](const std::string& path) {
        return edited([&](Bytes& bytes) {
            bytes.resize(header);
            const auto length = static_cast<std::uint32_t>(path.size());
            // Writes the length little-endian into bytes 41 to 44: a 14-byte path gives 0x0E, 0,
            // 0, 0.
            for (int i = 0; i < 4; ++i) bytes[header - 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
            bytes.insert(bytes.end(), path.begin(), path.end());
        });
    };
    const std::vector<Bytes> malformed{
        edited([](Bytes& b) { b[0] = 'X'; }),                 // not our magic
        edited([](Bytes& b) { b[4] = 2; }),                   // a version we do not know
        edited([](Bytes& b) { b.push_back(0); }),             // trailing bytes
        edited([](Bytes& b) { b[header - 1] = 0xff; }),       // length beyond the data
        edited([](Bytes& b) { b[37] = 0xff; b[40] = 0xff; }), // nanoseconds out of range
        withPath(""),
        withPath("relative/a.mov"),
        withPath(std::string("/tmp/a\0b.mov", 12)),
    };
    for (std::size_t i = 0; i < malformed.size(); ++i) {
        EXPECT_EQ(errorCaseOf(malformed[i]), BookmarkError::Case::malformed) << i;
    }
    // The same header with the real canonical path, correctly sized, resolves and is not stale, so
    // the rejections above come from each edit and not from rebuilding the path.
    EXPECT_EQ(resolveBookmark(withPath(fs::canonical(folder / "a.mov").string())).stale, false);
}
