#pragma once
// The rules of Sync Mode's two waveform lanes: how a press and drag on a lane becomes a
// click or a slide, where a point of a lane lies in project time, and the outline of a
// take's waveform inside the visible window. Texts and sizes of the lane frame too.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace dz::presentation {

namespace SyncModeLanePresentation {

inline constexpr std::string_view guideTitle = "Guide";
inline constexpr std::string_view guideHelper = "Click to move sync line";
inline constexpr std::string_view takeTitle = "Take";
inline constexpr std::string_view takeHelper = "Drag left or right to line up";
inline constexpr std::string_view placeholderTitle = "Preparing waveform";
inline constexpr std::string_view placeholderBody = "Audio display will appear here. You can still use the controls.";

// The lane box: its height, the inset of the drawing area on every side, and the three
// guide lines spread from 20 points below its top to 20 above its bottom.
inline constexpr double boxHeight = 132;
// The least a lane box gives way to when the window is short of height.
inline constexpr double shortestBoxHeight = 88;
inline constexpr double contentInset = 10;
inline constexpr double guideLineMargin = 20;

// A guide press that travels less than this far is a click; a take drag must travel this
// far before it starts.
inline constexpr double guideClickTravel = 3;
inline constexpr double takeDragMinimumDistance = 10;

// The seconds a drawing area `width` wide shows for a drag of `points`: how far the
// waveform is drawn shifted while the user drags (a width below 1 counts as 1).
double dragOffsetSeconds(double points, double width, double visibleDurationSeconds);
// The project time under `x` of a drawing area `width` wide (a width below 1 counts as 1).
double secondsAt(double x, double width, double visibleStartSeconds, double visibleDurationSeconds);

}  // namespace SyncModeLanePresentation

// One press, drag and release on a lane. The guide lane follows the pointer from the press
// on and takes a short press for a click; the take lane starts only after 10 points of
// travel, so clicks on it do nothing.
class WaveformLaneDrag {
public:
    enum class Lane { guide, take };

    struct Release {
        enum class Action { none, click, slide };
        Action action = Action::none;
        double x = 0;       // click: where the pointer was released
        double points = 0;  // slide: the horizontal travel

        friend bool operator==(const Release&, const Release&) = default;
    };

    explicit WaveformLaneDrag(Lane lane) : lane_(lane) {}

    void press(double x, double y);
    // The live drag distance to draw, or none while no drag has started.
    std::optional<double> move(double x, double y);
    Release release(double x, double y);
    bool isPressed() const { return pressed_; }

private:
    bool startsAt(double x, double y) const;

    Lane lane_;
    bool pressed_ = false;
    bool started_ = false;
    double startX_ = 0;
    double startY_ = 0;
};

struct WaveformPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const WaveformPoint&, const WaveformPoint&) = default;
};

// The shape of a take's waveform in a drawing area: a centre line at `mid`, and the upper
// and lower edges of the filled band through the samples that meet the window.
struct WaveformOutline {
    double mid = 0;
    std::vector<WaveformPoint> upper;
    std::vector<WaveformPoint> lower;
    bool isPlaceholder = false;  // no samples yet: a flat band and the "Preparing waveform" box

    // With fewer than two visible samples only the centre line is drawn.
    bool drawsBand() const { return upper.size() >= 2; }
};

namespace WaveformBarsPresentation {

inline constexpr std::size_t placeholderSampleCount = 120;
inline constexpr double placeholderSample = 0.28;
inline constexpr double minimumAmplitude = 0.018;
// The band's fill opacity relative to the lane colour, and the edges' width.
inline constexpr double fillOpacity = 0.82;
inline constexpr double edgeWidth = 1.15;
inline constexpr double centreLineOpacity = 0.12;

// A sample as drawn: below 1 raised to at least 0.018, else 1 (NaN too).
double amplitude(double sample);

// The clip's samples spread evenly over its duration (at least 1 ms; a duration that is not
// finite counts as 1 ms too) from `timelineStartSeconds`, in an area `width` x `height`
// showing the window from `visibleStartSeconds`.
WaveformOutline outline(std::span<const double> samples, double clipDurationSeconds, double timelineStartSeconds,
                        double visibleStartSeconds, double visibleDurationSeconds, double width, double height);

}  // namespace WaveformBarsPresentation

}  // namespace dz::presentation
