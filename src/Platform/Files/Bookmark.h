#pragma once
// Bookmarks: opaque bytes that find a chosen file again after a restart. Ours hold the
// file's absolute path and its identity (device, inode, size, modification time).
// Resolving gives the path back and says it is stale when the path now names another
// file (another device or inode). There is no sandbox, so access always succeeds.
//
// Byte form, little-endian: "DZBK", version 1, device u64, inode u64, size u64,
// modification seconds i64, nanoseconds u32, path length u32, path bytes.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/Crypto/Bytes.h"

namespace dz::files {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class BookmarkError : public std::runtime_error {
public:
    enum class Case {
        malformed,     // the bytes are not a bookmark of ours
        fileNotFound,  // nothing at the bookmarked path any more
        unreachable,   // the path cannot be examined (permissions, I/O)
    };
    BookmarkError(Case errorCase, const std::string& detail = {});
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// Follows symbolic links: the bookmark is of the file itself. Throws BookmarkError
// (fileNotFound, unreachable) when the file cannot be examined.
FileIdentity identifyFile(const std::filesystem::path& path);

// Throws BookmarkError when the file cannot be examined.
dz::crypto::Bytes makeBookmark(const std::filesystem::path& path);

struct ResolvedBookmark {
    std::filesystem::path path;
    bool stale = false;
    friend bool operator==(const ResolvedBookmark&, const ResolvedBookmark&) = default;
};

// Throws BookmarkError: malformed bytes, or a file that is gone or cannot be examined.
ResolvedBookmark resolveBookmark(const dz::crypto::Bytes& bookmark);

// Kept so callers read like the platform's access protocol; nothing to grant here.
inline bool startAccessingSecurityScopedResource(const std::filesystem::path&) noexcept { return true; }
inline void stopAccessingSecurityScopedResource(const std::filesystem::path&) noexcept {}

}  // namespace dz::files
