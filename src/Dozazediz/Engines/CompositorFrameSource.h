#pragma once
// The preview's picture drawn by the media stand-in's compositor: the composition's
// layers back to front at the render size, turned into packed BGRA for display. This is
// what the timeline player draws with unless a test gives another source.

#include <memory>

#include "Dozazediz/Engines/PreviewComposition.h"
#include "Dozazediz/Engines/PreviewVideo.h"

namespace dz::engines {

// A source for `composition` whose decoders read `forwardBufferSeconds` ahead (one frame
// at least). Throws media::MediaError when a take's file cannot be read.
std::unique_ptr<PreviewFrameSource> makeCompositorFrameSource(const PreviewComposition& composition,
                                                              double forwardBufferSeconds);

}  // namespace dz::engines
