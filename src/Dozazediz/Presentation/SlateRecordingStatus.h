#pragma once
// What the recording status bar shows while a slate recording runs (or has ended early
// with a warning): a short word or the count-down number, one sentence, and a warning.

#include <optional>
#include <string>

namespace dz::presentation {

struct SlateRecordingStatus {
    std::string title;
    std::string detail;
    std::optional<std::string> warning;
    friend bool operator==(const SlateRecordingStatus&, const SlateRecordingStatus&) = default;
};

}  // namespace dz::presentation
