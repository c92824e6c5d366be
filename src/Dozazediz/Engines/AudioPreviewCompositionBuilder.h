#pragma once
// The stack's sound as the performer hears it while the phone records a take: every
// take's first audio track placed on the project timeline at its mix level, nothing
// else. No pan, compressor, limiter or other master-bus processing: the plain sum of
// the takes, which the slate playback plays on the guide output.

#include <vector>

#include "Dozazediz/Engines/PreviewComposition.h"
#include "Dozazediz/Models/ProjectModel.h"

namespace dz::engines {

struct AudioPreviewComposition {
    // Audio tracks only; time 0 is project time 0. Its length is the latest track end
    // (0 without tracks).
    PreviewComposition composition;
    // One volume per track of `composition`, by its index.
    AudioMix audioMix;
};

namespace AudioPreviewCompositionBuilder {

// The first 8 takes in project order. A take whose file has no audio track, whose start
// or stored times are unusable, or which ends before project time 0 adds nothing; a take
// starting before 0 enters at 0 from its source time -start. Each volume is the take's
// gain among all of the project's takes (mute and solo included, the master gain folded
// in). Blocks while it probes the files: run it off the main loop. Throws
// media::MediaError when a take's file cannot be read.
AudioPreviewComposition build(const models::StackProject& project);

}  // namespace AudioPreviewCompositionBuilder

}  // namespace dz::engines
