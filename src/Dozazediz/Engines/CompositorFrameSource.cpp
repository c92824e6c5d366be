/*
 * Builds the preview's frame source around a FrameCompositor. The composition's layers are handed
 * over in reverse order, and the compositor draws each requested time into one reused canvas whose
 * sides are even. A converter then turns that canvas into a BGRA frame at the composition's exact
 * render size. The read-ahead given to the compositor is never shorter than one frame.
 */
#include "Dozazediz/Engines/CompositorFrameSource.h"

#include <cmath>
#include <vector>

#include "Platform/Media/FrameCompositor.h"

namespace dz::engines {
namespace {

// The compositor draws 4:2:0 pictures, whose sides are even; an odd render side is drawn
// one pixel larger and scaled back when it is converted for display.
int evenSide(int side) { return side + (side % 2); }

// Walks composition.layers from last to first, so the last layer becomes the first entry, copying
// only the six fields the compositor takes; an empty composition gives an empty list.
std::vector<media::CompositionLayer> backToFront(const PreviewComposition& composition) {
    std::vector<media::CompositionLayer> layers;
    for (auto layer = composition.layers.rbegin(); layer != composition.layers.rend(); ++layer) {
        layers.push_back({layer->sourcePath, layer->sourceStart, layer->insertionTime, layer->length,
                          layer->transform, layer->opacity});
    }
    return layers;
}

media::FrameCompositorOptions optionsFor(const PreviewComposition& composition, double forwardBufferSeconds) {
    media::FrameCompositorOptions options;
    // A non-finite, zero or negative buffer falls back to one frame; seconds are converted at
    // timescale 600, so 0.5 s becomes 300/600.
    const media::MediaTime buffer = std::isfinite(forwardBufferSeconds) && forwardBufferSeconds > 0
                                        ? media::MediaTime::fromSeconds(forwardBufferSeconds, 600)
                                        : composition.frameDuration;
    // Clamps to at least one frame: 0.01 s (6/600) with a 1/30 frame gives 1/30.
    options.readAhead = buffer < composition.frameDuration ? composition.frameDuration : buffer;
    return options;
}

class CompositorFrameSource final : public PreviewFrameSource {
public:
    // The compositor gets even sides while width_ and height_ keep the requested ones: a 1081-wide
    // render is drawn 1082 wide and converted back to 1081.
    CompositorFrameSource(const PreviewComposition& composition, double forwardBufferSeconds)
        : width_(composition.renderWidth), height_(composition.renderHeight),
          compositor_(evenSide(composition.renderWidth), evenSide(composition.renderHeight),
                      backToFront(composition), optionsFor(composition, forwardBufferSeconds)) {}

    void render(const media::MediaTime& time, media::VideoFrame& frame) override {
        compositor_.drawFrame(time, canvas_);
        converter_.convert(canvas_, media::PixelFormat::bgra, width_, height_, frame);
    }

private:
    int width_;
    int height_;
    media::FrameCompositor compositor_;
    media::DisplayFrameConverter converter_;
    media::VideoFrame canvas_;  // reused from frame to frame
};

}  // namespace

std::unique_ptr<PreviewFrameSource> makeCompositorFrameSource(const PreviewComposition& composition,
                                                              double forwardBufferSeconds) {
    return std::make_unique<CompositorFrameSource>(composition, forwardBufferSeconds);
}

}  // namespace dz::engines
