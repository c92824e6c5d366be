#pragma once
// The failures of importing a received take that are the import's own; what() is the
// sentence the user sees.

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace dz::services {

class CapturedAssetImportError : public std::exception {
public:
    enum class Kind {
        noVideoTrack,
        noAudioTrack,
        invalidDuration,
        durationMismatch,
        mediaMetadataMismatch,
        duplicateCapture,
        unsupportedTimeMap,  // never thrown: its message warns about a take left for review
        invalidProjectPackage,
        conflictingImportRecord,
        quarantinedPackage,  // carries the reason the package was refused earlier
        removedTake,         // the user removed the take it became; it is not added again
    };

    explicit CapturedAssetImportError(Kind kind) : kind_(kind) {}
    // A package asked for again after it was refused and moved into quarantine; what() is
    // the reason it was refused.
    static CapturedAssetImportError quarantinedPackage(std::string reason) {
        CapturedAssetImportError error(Kind::quarantinedPackage);
        error.reason_ = std::move(reason);
        return error;
    }
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const CapturedAssetImportError& a, const CapturedAssetImportError& b) {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    Kind kind_;
    std::string reason_;
};

}  // namespace dz::services

template <>
struct std::hash<dz::services::CapturedAssetImportError> {
    std::size_t operator()(const dz::services::CapturedAssetImportError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.kind()));
    }
};
