/*
 * Lays out the offset strip. The constructor collects each clip's timeline start in seconds, asks
 * the offset scale for bounds and builds one labelled marker per clip, in clip order. Placement
 * maps seconds to a 0 to 1 ratio within those bounds, then scales it by the strip width.
 * labelLines reuses markerCenterX to pack the labels into two rows. Markers, offsets and
 * labelWidths all share the same indexes.
 */
#include "Dozazediz/Presentation/OffsetRelationshipPresentation.h"

#include <algorithm>
#include <cmath>

#include "Dozazediz/Engines/OffsetRelationshipScale.h"
#include "Dozazediz/Engines/TimelineAlignmentEngine.h"

namespace dz::presentation {

OffsetRelationshipPresentation::OffsetRelationshipPresentation(std::span<const models::StackClip> clips,
                                                               const std::optional<crypto::Uuid>& selectedClipID) {
    std::vector<double> offsets;
    offsets.reserve(clips.size());
    for (const auto& clip : clips) offsets.push_back(clip.timelineStart.time().seconds());
    bounds = engines::OffsetRelationshipScale::bounds(offsets);
    // A marker counts as selected only when an id is given and matches; with no selection, no
    // marker is marked.
    for (std::size_t i = 0; i < clips.size(); ++i)
        markers.push_back({clips[i].id, offsets[i], engines::TimelineOffsetFormatter::label(offsets[i]),
                           selectedClipID && *selectedClipID == clips[i].id});
}

double OffsetRelationshipPresentation::ratio(double seconds) const {
    // The 0.001-second floor keeps the division finite when every offset and zero coincide: bounds
    // of 0 to 0 give a span of 0.001, and a marker at 0 gets a ratio of 0.
    const double span = std::max(bounds.upperBound - bounds.lowerBound, 0.001);
    return std::clamp((seconds - bounds.lowerBound) / span, 0.0, 1.0);
}

double OffsetRelationshipPresentation::markerCenterX(double seconds, double width) const {
    // Written as a negated comparison so that a NaN width also returns 0.
    if (!(width > 0)) return 0;
    if (width <= markerWidth) return width / 2;
    const double x = width * ratio(seconds);
    return std::clamp(x, markerWidth / 2, width - markerWidth / 2);
}

double OffsetRelationshipPresentation::zeroX(double width) const {
    if (!(width > 0)) return 0;
    return width * ratio(0);
}

std::vector<std::optional<int>> OffsetRelationshipPresentation::labelLines(double width,
                                                                          std::span<const double> labelWidths) const {
    std::vector<std::optional<int>> lines(markers.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i].isSelected) order.push_back(i);
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (!markers[i].isSelected) order.push_back(i);
    struct Span {
        double left;
        double right;
    };
    std::vector<Span> taken[labelLineCount];
    for (const std::size_t i : order) {
        const double x = markerCenterX(markers[i].seconds, width);
        // Half of the label's width, capped at markerWidth; a missing width counts as markerWidth.
        // For example, a 100-point label counts as 68, giving a half of 34.
        const double half = std::min(i < labelWidths.size() ? labelWidths[i] : markerWidth, markerWidth) / 2;
        const Span span{x - half, x + half};
        for (int line = 0; line < labelLineCount; ++line) {
            const bool clear = std::all_of(taken[line].begin(), taken[line].end(), [&](const Span& other) {
                return span.right + labelGap <= other.left || other.right + labelGap <= span.left;
            });
            if (!clear) continue;
            taken[line].push_back(span);
            lines[i] = line;
            break;
        }
    }
    return lines;
}

}  // namespace dz::presentation
