/*
 * Saves a reference to a file as bytes and finds the file again from them. makeBookmark
 * canonicalises the path, stats the file and writes a little-endian record: the magic, a version
 * byte, device, inode, size, modification seconds and nanoseconds, the path length and the path.
 * resolveBookmark reads that record back through Reader, which throws malformed on any short read.
 * It then compares device and inode with a fresh stat to decide whether the bookmark is stale.
 */
#include "Platform/Files/Bookmark.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace dz::files {
namespace {

constexpr std::string_view kMagic = "DZBK";
constexpr std::uint8_t kVersion = 1;
// There are 45 bytes before the path, so an 11-byte path gives a 56-byte bookmark.
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8 + 8 + 8 + 4 + 4;

std::string messageFor(BookmarkError::Case errorCase, const std::string& detail) {
    switch (errorCase) {
    case BookmarkError::Case::malformed: return "The saved file reference is damaged.";
    case BookmarkError::Case::fileNotFound: return "The referenced file no longer exists.";
    case BookmarkError::Case::unreachable: return "The referenced file could not be reached: " + detail;
    }
    // Reached only for a value outside the three cases.
    return "The saved file reference could not be used.";
}

template <class T>
void put(dz::crypto::Bytes& out, T value) {
    using U = std::make_unsigned_t<T>;
    // Going through the unsigned type keeps the shifts well defined for signed values; -1 seconds
    // is written as eight 0xFF bytes and read back as -1.
    const U bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

class Reader {
public:
    explicit Reader(const dz::crypto::Bytes& bytes) : bytes_(bytes) {}
    template <class T>
    T take() {
        using U = std::make_unsigned_t<T>;
        need(sizeof(T));
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(bytes_[offset_ + i]) << (8 * i);
        offset_ += sizeof(T);
        return static_cast<T>(bits);
    }
    std::string_view takeText(std::size_t count) {
        need(count);
        // The view points into the caller's bytes and is valid only while they live, which is why
        // resolveBookmark copies it into a path before returning.
        std::string_view text(reinterpret_cast<const char*>(bytes_.data()) + offset_, count);
        offset_ += count;
        return text;
    }
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    void need(std::size_t count) const {
        // offset_ never goes past the size, so the subtraction cannot wrap, and a length field
        // larger than what remains is caught here.
        if (count > bytes_.size() - offset_) throw BookmarkError(BookmarkError::Case::malformed);
    }
    const dz::crypto::Bytes& bytes_;
    std::size_t offset_ = 0;
};

}  // namespace

BookmarkError::BookmarkError(Case errorCase, const std::string& detail)
    : std::runtime_error(messageFor(errorCase, detail)), case_(errorCase) {}

FileIdentity identifyFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // stat follows symbolic links. A missing file or a non-directory along the path counts as
        // not found; any other error counts as unreachable, with the system's message.
        if (error == ENOENT || error == ENOTDIR) throw BookmarkError(BookmarkError::Case::fileNotFound);
        throw BookmarkError(BookmarkError::Case::unreachable, std::strerror(error));
    }
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    return identity;
}

dz::crypto::Bytes makeBookmark(const std::filesystem::path& path) {
    std::error_code error;
    // Resolving links and relative parts stores the real absolute path, which resolveBookmark
    // later requires to start with '/'.
    std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            throw BookmarkError(BookmarkError::Case::fileNotFound);
        }
        throw BookmarkError(BookmarkError::Case::unreachable, error.message());
    }
    const FileIdentity identity = identifyFile(target);
    const std::string& text = target.native();
    if (text.size() > UINT32_MAX) throw BookmarkError(BookmarkError::Case::unreachable, "path too long");

    dz::crypto::Bytes bytes;
    bytes.reserve(kHeaderSize + text.size());
    bytes.insert(bytes.end(), kMagic.begin(), kMagic.end());
    bytes.push_back(kVersion);
    put(bytes, identity.device);
    put(bytes, identity.inode);
    put(bytes, identity.size);
    put(bytes, identity.modifiedSeconds);
    put(bytes, identity.modifiedNanoseconds);
    put(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

ResolvedBookmark resolveBookmark(const dz::crypto::Bytes& bookmark) {
    Reader reader(bookmark);
    if (reader.takeText(kMagic.size()) != kMagic) throw BookmarkError(BookmarkError::Case::malformed);
    if (reader.take<std::uint8_t>() != kVersion) throw BookmarkError(BookmarkError::Case::malformed);
    FileIdentity saved;
    saved.device = reader.take<std::uint64_t>();
    saved.inode = reader.take<std::uint64_t>();
    saved.size = reader.take<std::uint64_t>();
    saved.modifiedSeconds = reader.take<std::int64_t>();
    saved.modifiedNanoseconds = reader.take<std::uint32_t>();
    const std::string_view text = reader.takeText(reader.take<std::uint32_t>());
    // Trailing bytes, an out-of-range nanosecond count, a relative path or an embedded NUL all
    // count as damage; a NUL would cut the path short when it is passed to stat.
    if (!reader.atEnd() || saved.modifiedNanoseconds >= 1'000'000'000u || text.empty() || text.front() != '/' ||
        text.find('\0') != std::string_view::npos) {
        throw BookmarkError(BookmarkError::Case::malformed);
    }

    ResolvedBookmark resolved{std::filesystem::path(std::string(text)), false};
    // Throws fileNotFound when nothing is at the path any more.
    const FileIdentity now = identifyFile(resolved.path);
    // Size and time may change while it stays the same file (edited in place); only a
    // different file at the path makes the bookmark stale.
    resolved.stale = now.device != saved.device || now.inode != saved.inode;
    return resolved;
}

}  // namespace dz::files
