/*
 * Wraps one POSIX file descriptor for positioned and sequential I/O. The constructor opens the
 * file with flags chosen by mode, and for writing modes it also checks that the file is a regular
 * file. Every read and write goes through transferAll, which repeats partial transfers and retries
 * EINTR. Errors are thrown as std::system_error carrying the path. A move hands the descriptor
 * over and leaves -1 in the source, so only one object ever closes it.
 */
#include "Platform/Files/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace dz::files {
namespace {

// The path text becomes the exception's what(), after the errno message.
[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

// O_CLOEXEC keeps the descriptor out of programs started by exec. Only the writing modes add
// O_NOFOLLOW, so a symbolic link as the last path component fails there (ELOOP), while read
// follows it. No mode passes O_CREAT, so a missing file fails with ENOENT.
int flagsFor(FileHandle::Mode mode) {
    switch (mode) {
    case FileHandle::Mode::read: return O_RDONLY | O_CLOEXEC;
    case FileHandle::Mode::update: return O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    case FileHandle::Mode::append: return O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    }
    // Reached only for a value outside the enum.
    return O_RDONLY | O_CLOEXEC;
}

// off_t is signed; with a 64-bit off_t, an offset of 2^63 exceeds its maximum of 2^63-1 and fails
// with EFBIG instead of turning into a negative position.
off_t checkedOffset(std::uint64_t offset, const std::filesystem::path& path) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) fail(EFBIG, path);
    return static_cast<off_t>(offset);
}

}  // namespace

// Example: size 100 and a first step that moves 60; the next step gets done = 60 and asks for the
// remaining 40. A step interrupted by EINTR is retried with the same done value.
template <class Step>
std::size_t FileHandle::transferAll(std::size_t size, Step step) {
    // A read stops early at the end of the file (a step of 0); a write never returns 0.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) continue;
            fail(errno, path_);
        }
        // The write methods treat this early stop as a short write and throw EIO.
        if (moved == 0) break;
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

FileHandle::FileHandle(const std::filesystem::path& path, Mode mode) : path_(path) {
    fd_ = ::open(path.c_str(), flagsFor(mode));
    if (fd_ < 0) fail(errno, path);
    if (mode != Mode::read) {
        // Written files are plain files only: never a device, a pipe or a folder.
        struct stat info {};
        // Either fstat's errno, or EINVAL when the file is not a regular file.
        const int error = ::fstat(fd_, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
        if (error != 0) {
            ::close(std::exchange(fd_, -1));
            fail(error, path);
        }
    }
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed without checking, because this operator is noexcept.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileHandle::read(void* data, std::size_t size) {
    // Uses and advances the descriptor's own file position.
    return transferAll(size, [&](std::size_t done) { return ::read(fd_, static_cast<char*>(data) + done, size - done); });
}

std::size_t FileHandle::readAt(std::uint64_t offset, void* data, std::size_t size) {
    return transferAll(size, [&](std::size_t done) {
        // pread and pwrite leave the file position alone, so readAt and writeAt can mix in any
        // order. Each retry recomputes offset + done, and checks it again.
        return ::pread(fd_, static_cast<char*>(data) + done, size - done, checkedOffset(offset + done, path_));
    });
}

void FileHandle::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    const std::size_t written = transferAll(size, [&](std::size_t done) {
        return ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, checkedOffset(offset + done, path_));
    });
    if (written != size) fail(EIO, path_);
}

void FileHandle::write(const void* data, std::size_t size) {
    const std::size_t written = transferAll(
        size, [&](std::size_t done) { return ::write(fd_, static_cast<const char*>(data) + done, size - done); });
    if (written != size) fail(EIO, path_);
}

void FileHandle::sync() {
    if (::fsync(fd_) != 0) fail(errno, path_);
}

// fstat on the open descriptor follows the file even if its path has since been renamed.
std::uint64_t FileHandle::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) fail(errno, path_);
    return static_cast<std::uint64_t>(info.st_size);
}

void FileHandle::close() {
    if (fd_ < 0) return;
    // fd_ becomes -1 before close can fail, so the destructor never closes it a second time.
    if (::close(std::exchange(fd_, -1)) != 0) fail(errno, path_);
}

}  // namespace dz::files
