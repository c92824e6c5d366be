#pragma once
// The one error type of the media stand-in. `what()` is a complete sentence that names
// the file involved, so callers can show it as it is.

#include <stdexcept>
#include <string>

namespace dz::media {

class MediaError : public std::runtime_error {
public:
    enum class Kind {
        fileMissing,         // nothing at the path
        emptyFile,           // a file of 0 bytes
        unsupportedFile,     // not a container we read, or not local media at all
        unreadableMedia,     // the container opened but its streams cannot be read
        noSuchTrack,         // the asked-for kind of track is not in the file
        decodeFailed,
        encodeFailed,
        writeFailed,         // file-system or muxer failure while writing
        invalidArgument,     // a caller's request we cannot honour (odd sizes, bad rates, ...)
        cancelled,
    };

    MediaError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace dz::media
