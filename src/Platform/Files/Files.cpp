/*
 * Implements whole-file reads and writes with POSIX calls. An atomic write goes through
 * StagedFile: createTemporary opens a new hidden file beside the target, and the bytes are written
 * and fsync'd. The close is checked, and moveItem then renames the file onto the target.
 * writeFileAtomically finishes with syncFolder, so the rename survives a crash. Every error is a
 * FileError naming the path the caller passed. Descriptor closes the descriptors these functions
 * open on every exit path.
 */
#include "Platform/Files/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <random>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

namespace dz::files {
namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) { throw FileError(error, path); }

// Closes a descriptor once; close errors on the write path are checked explicitly.
class Descriptor {
public:
    // The destructor ignores close errors. close() returns the result, for callers that must check
    // it.
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    int close() noexcept { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// write may move fewer bytes than asked; with 10 bytes and a write of 4, the loop goes on with 6
// left.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// A bare name such as "a.txt" has an empty parent, so "." is used and the temporary file and the
// sync go to the current folder.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string randomSuffix() {
    // One generator per thread, seeded once, needs no lock. {:016x} pads with zeros, so 255
    // becomes "00000000000000ff" and every suffix is 16 digits long.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("{:016x}", generator());
}

// Creates a new, empty temporary file beside `path`.
std::pair<std::filesystem::path, int> createTemporary(const std::filesystem::path& path, mode_t mode) {
    // O_EXCL makes open fail with EEXIST when the name is taken, so an existing file is never
    // reused. Attempts 0 to 16 allow 17 names before the EEXIST is thrown. The mode, less the
    // umask, applies from creation onwards.
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path candidate = temporaryPathBeside(path, ".tmp");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return {std::move(candidate), fd};
        if (errno != EEXIST || attempt >= 16) fail(errno, path);
    }
}

template <class Buffer>
Buffer readWhole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno, path);
    Descriptor descriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(errno, path);
    // Opening a folder read-only succeeds, so folders are refused here with EISDIR.
    if (S_ISDIR(info.st_mode)) fail(EISDIR, path);
    Buffer buffer;
    if (info.st_size > 0) buffer.reserve(static_cast<std::size_t>(info.st_size));
    // Read to the end rather than trusting st_size: the file may change or be virtual.
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (got == 0) break;
        buffer.insert(buffer.end(), chunk, chunk + got);
    }
    return buffer;
}

}  // namespace

// O_DIRECTORY makes the open fail with ENOTDIR when the path is not a folder.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, folder);
    Descriptor descriptor(fd);
    // Some file systems cannot sync a folder; the rename itself has still happened.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) fail(errno, folder);
}

StagedFile::StagedFile(const std::filesystem::path& path, mode_t mode) : path_(path) {
    std::tie(temporary_, fd_) = createTemporary(path, mode);
}

StagedFile::StagedFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode)
    : StagedFile(path, mode) {
    // The delegated constructor has already finished, so a throw from write or flush runs the
    // destructor, which removes the temporary file.
    write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    flush();
}

StagedFile::StagedFile(const std::filesystem::path& path, const Bytes& bytes, mode_t mode)
    : StagedFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode) {}

// temporary_ is still set unless commit completed, so an uncommitted temporary file is removed.
StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// Failures name the file being written: the temporary file is ours, hidden, and gone
// again once it failed, so its name would tell the user nothing.
void StagedFile::write(std::span<const std::uint8_t> bytes) {
    writeAll(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path_);
}

void StagedFile::flush() {
    if (fd_ < 0) return;
    if (::fsync(fd_) != 0) fail(errno, path_);
    // fd_ is -1 before the close result is known, so a failed close is not repeated.
    if (::close(std::exchange(fd_, -1)) != 0) fail(errno, path_);
}

void StagedFile::commit(IfExists ifExists) {
    flush();
    moveItem(temporary_, path_, ifExists);
    // Cleared only after moveItem succeeds; a failed move leaves the temporary file for the
    // destructor to remove.
    temporary_.clear();
}

std::filesystem::path temporaryPathBeside(const std::filesystem::path& path, std::string_view extension) {
    // For example ".dz-00000000000000ff.tmp" in the folder of path.
    return folderOf(path) / fmt::format(".dz-{}{}", randomSuffix(), extension);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         IfExists ifExists) {
    // The temporary StagedFile is destroyed at the end of this statement; after a commit, it has
    // nothing left to remove.
    StagedFile(path, bytes, mode).commit(ifExists);
    syncFolder(folderOf(path));
}

void writeFileAtomically(const std::filesystem::path& path, const Bytes& bytes, mode_t mode,
                         IfExists ifExists) {
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        mode, ifExists);
}

void moveItem(const std::filesystem::path& from, const std::filesystem::path& to, IfExists ifExists) {
    if (ifExists == IfExists::replace) {
        if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, to);
        return;
    }
    // RENAME_NOREPLACE fails with EEXIST when to exists, in the same step as the rename. EINVAL or
    // ENOSYS means no support, which leads to the fallback below.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) fail(errno, to);
    // A file system without RENAME_NOREPLACE: link() refuses an existing target as well,
    // but it moves plain files only.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) fail(errno, from);
    // A plain rename would replace an empty folder, so the target is checked with lstat first.
    if (S_ISDIR(info.st_mode)) {
        if (::lstat(to.c_str(), &info) == 0) fail(EEXIST, to);
        if (::rename(from.c_str(), to.c_str()) != 0) fail(errno, to);
        return;
    }
    // link fails with EEXIST on an existing target. Both names exist until the unlink.
    if (::link(from.c_str(), to.c_str()) != 0) fail(errno, to);
    ::unlink(from.c_str());
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
    // Offsets or lengths beyond off_t are skipped silently, since this is only a hint.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return;
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::string readFile(const std::filesystem::path& path) { return readWhole<std::string>(path); }

Bytes readFileBytes(const std::filesystem::path& path) { return readWhole<Bytes>(path); }

void createPreallocatedFile(const std::filesystem::path& path, std::uint64_t length, mode_t mode) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(EFBIG, path);
    // O_TRUNC drops any old content, so the whole length reads as zeros.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) fail(errno, path);
    Descriptor descriptor(fd);
    if (length > 0) {
        const off_t size = static_cast<off_t>(length);
        // posix_fallocate returns its error number rather than setting errno.
        const int error = ::posix_fallocate(fd, 0, size);
        if (error == EOPNOTSUPP || error == EINVAL) {
            // No reservation on this file system; at least give the file its length.
            if (::ftruncate(fd, size) != 0) fail(errno, path);
        } else if (error != 0) {
            fail(error, path);
        }
    }
    if (descriptor.close() != 0) fail(errno, path);
}

std::uint64_t freeSpace(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) fail(errno, path);
    const std::uint64_t blocks = info.f_bavail;
    // f_bavail counts blocks of f_frsize; f_bsize is used when f_frsize is 0.
    const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // A product that would overflow 64 bits is reported as the largest value instead.
    if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * blockSize;
}

}  // namespace dz::files
