#pragma once
// A failure the store reported and the user has not yet dealt with. It stands beside the
// status line rather than on it: progress and confirmations that come after it replace
// the line, never the failure, so the user still learns what went wrong. It goes when the
// user dismisses it, when a newer failure takes its place, or when the user does again
// what it is about (a new import settles an import failure, a good save a save failure).

#include <string>

namespace dz::stores {

// What a failure is about, so that it is settled once that has come right.
enum class FailureTopic {
    other,       // only dismissing or a newer failure settles it
    importing,   // a video import: settled once every file it names is in the project
    saving,      // writing the project: settled by the next good save
    opening,     // opening a project: settled by opening one again
    missingMedia,  // the open project's media files that are gone: settled once they are all
                   // back, or by opening a project again
    exporting,   // settled by the next export
    receiving,   // a phone take or its recovery: settled by the next take received
    previewing,  // building the preview: settled by the next good build
    lineup,      // lining takes up from the slate: settled by the next lineup that works
    drafting,    // building the first draft: settled by the next build
};

struct StatusFailure {
    // One line: what failed and why, or how many failed and which.
    std::string message;
    // Plain text, one line for each thing that failed with its reason, when the message only
    // names them; empty when the message says it all.
    std::string details;
    FailureTopic topic = FailureTopic::other;

    bool operator==(const StatusFailure&) const = default;
};

// One file an import could not add: its name, the whole sentence that says why, and its
// identity (its resolved path), by which its import failure is settled once it is in.
struct FailedFile {
    std::string name;
    std::string text;
    std::string key;

    bool operator==(const FailedFile&) const = default;
};

// Whether opening another project makes the failure moot: it was about the project that
// was open, not about work that goes on (an export, a phone's saved take).
inline bool concernsOpenProject(FailureTopic topic) {
    switch (topic) {
    case FailureTopic::importing:
    case FailureTopic::saving:
    case FailureTopic::opening:
    case FailureTopic::missingMedia:
    case FailureTopic::previewing:
    case FailureTopic::lineup:
    case FailureTopic::drafting: return true;
    case FailureTopic::other:
    case FailureTopic::exporting:
    case FailureTopic::receiving: return false;
    }
    return false;
}

}  // namespace dz::stores
