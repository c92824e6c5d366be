#pragma once
// The failures of importing a received take that are the import's own; what() is the
// sentence the user sees.

#include <cstddef>
#include <exception>
#include <functional>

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
    };

    explicit CapturedAssetImportError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const CapturedAssetImportError& a, const CapturedAssetImportError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

}  // namespace dz::services

template <>
struct std::hash<dz::services::CapturedAssetImportError> {
    std::size_t operator()(const dz::services::CapturedAssetImportError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.kind()));
    }
};
