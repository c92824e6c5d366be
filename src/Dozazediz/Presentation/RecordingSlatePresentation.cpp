/*
 * Decides whether a slate take may start: only with a guide set and nothing recording.
 */
#include "Dozazediz/Presentation/RecordingSlatePresentation.h"

namespace dz::presentation {

bool RecordingSlatePresentation::canRecordTake(const models::StackProject& project, bool isRecording) {
    return project.referenceClipID().has_value() && !isRecording;
}

}  // namespace dz::presentation
