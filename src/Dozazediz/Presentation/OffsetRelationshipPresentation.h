#pragma once
// The inspector's offset strip: one marker per take at its timeline start, labelled with
// its offset, on a scale that always holds zero; and where each marker and the zero line
// sit on a strip of a given width.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Models/ClipModel.h"
#include "Platform/Crypto/Uuid.h"

namespace dz::presentation {

struct OffsetRelationshipMarker {
    crypto::Uuid id;
    double seconds = 0;
    std::string label;  // "0.000s" within half a millisecond of zero, else "%+.3fs"
    bool isSelected = false;
    friend bool operator==(const OffsetRelationshipMarker&, const OffsetRelationshipMarker&) = default;
};

struct OffsetRelationshipPresentation {
    static constexpr std::string_view caption = "Offset relationship";
    static constexpr double stripHeight = 58;
    static constexpr double trackCenterY = 22;
    static constexpr double markerCenterY = 28;
    static constexpr double markerWidth = 68;

    std::vector<OffsetRelationshipMarker> markers;
    engines::ClosedRange bounds;

    OffsetRelationshipPresentation(std::span<const models::StackClip> clips,
                                   const std::optional<crypto::Uuid>& selectedClipID);

    // The marker's centre on a strip `width` wide, kept 34 points from either edge so its
    // 68-wide label stays inside; 0 for no width, the middle of a strip up to 68 wide.
    double markerCenterX(double seconds, double width) const;
    // Where zero lies on the strip (not kept from the edges); 0 for no width.
    double zeroX(double width) const;

    // The line of the strip each marker's label goes on, 0 just under the dots or 1 under
    // that, or none where both lines are taken: close starts would otherwise draw their
    // labels over one another. `labelWidths`: each label's drawn width, in marker order.
    // The selected take's label is placed first and always shows; the rest follow in
    // order, each on the first line where it clears the labels already there.
    std::vector<std::optional<int>> labelLines(double width, std::span<const double> labelWidths) const;
    static constexpr int labelLineCount = 2;
    static constexpr double labelGap = 4;

    friend bool operator==(const OffsetRelationshipPresentation&, const OffsetRelationshipPresentation&) = default;

private:
    double ratio(double seconds) const;
};

}  // namespace dz::presentation
