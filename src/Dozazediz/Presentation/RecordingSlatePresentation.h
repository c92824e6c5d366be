#pragma once
// Whether the header's record control and the guided record action may start a slate
// recording.

#include "Dozazediz/Models/ProjectModel.h"

namespace dz::presentation {

namespace RecordingSlatePresentation {

// True when the project has a guide and no recording is under way.
bool canRecordTake(const models::StackProject& project, bool isRecording);

}  // namespace RecordingSlatePresentation

}  // namespace dz::presentation
