/*
 * A take can be recorded only with a guide clip set and no recording running.
 */
#include "Dozazediz/Support/RecordingSlatePresentation.h"

namespace dz::support {

bool RecordingSlatePresentation::canRecordTake(const models::StackProject& project, bool isRecording) {
    return project.referenceClipID().has_value() && !isRecording;
}

}  // namespace dz::support
