#pragma once
// What the Sync Mode screen is built from: the step cards, the guide and take waveform
// lanes (one frame, one waveform drawing, different colour, wording and gestures), the
// sync line drawn over them, and the key capture. None of them touches the store: the
// lanes report clicks and drags as signals and the Sync Mode view keeps their live drag
// distance; the key capture hands routed commands to a callback.

#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Presentation/SyncModeKeyboardRouting.h"
#include "Dozazediz/Presentation/SyncModeLanePresentation.h"
#include "Dozazediz/Presentation/SyncModeViewPresentation.h"
#include "Dozazediz/Views/KeyCaptureView.h"

class QLabel;

namespace dz::views {

// The platform's green, which the take lane and the "lined up" states use.
inline constexpr presentation::ThemeColor kSystemGreen{48.0 / 255, 209.0 / 255, 88.0 / 255};

// One row of cards, one per step, sharing the width.
class SyncModeStepGuide : public QWidget {
public:
    explicit SyncModeStepGuide(std::span<const presentation::SyncModeStep> steps, QWidget* parent = nullptr);
};

// A take's waveform in the visible window, with the "Preparing waveform" box over a flat
// band while it has no samples.
class WaveformBars : public QWidget {
public:
    explicit WaveformBars(const presentation::ThemeColor& colour, QWidget* parent = nullptr);

    // Everything the drawing depends on; redraws when any of it changed.
    void setContent(const models::StackClip& clip, std::vector<double> samples, double timelineStartSeconds,
                    double visibleStartSeconds, double visibleDurationSeconds);

    const presentation::ThemeColor& colour() const { return colour_; }
    QWidget* placeholder() const { return placeholder_; }
    // The outline drawn last, in the area's coordinates.
    presentation::WaveformOutline outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    presentation::ThemeColor colour_;
    QWidget* placeholder_;
    double clipDurationSeconds_ = 0;
    std::vector<double> samples_;
    double timelineStartSeconds_ = 0;
    double visibleStartSeconds_ = 0;
    double visibleDurationSeconds_ = 10;
};

// The lane frame: title and helper above a 132-point box (the well, three guide lines, the
// drawing area inset 10 points, a strong outline).
class WaveformLaneShell : public QWidget {
public:
    WaveformLaneShell(const QString& title, const QString& helper, QWidget* content, QWidget* parent = nullptr);

    QWidget* box() const { return box_; }

private:
    QWidget* box_;
};

// The guide lane and the take lane. Both draw their clip shifted by the live drag distance
// (as seconds of the window) and report the end of a drag; the guide lane also reports a
// click as a time.
class WaveformLane : public WaveformLaneShell {
    Q_OBJECT
public:
    enum class Kind { guide, take };

    explicit WaveformLane(Kind kind, QWidget* parent = nullptr);

    // Refreshes from the Sync Mode view's state.
    void setContent(const models::StackClip& clip, std::vector<double> samples, double visibleStartSeconds,
                    double visibleDurationSeconds, double dragTranslation);

    Kind kind() const { return kind_; }
    WaveformBars* bars() const { return bars_; }
    double dragTranslation() const { return dragTranslation_; }

signals:
    // The live drag distance in points, while the pointer moves and when a click resets it.
    void dragTranslationChanged(double points);
    // Guide lane only: a click at this project time.
    void syncLineClicked(double seconds);
    // The end of a drag: its horizontal travel and the drawing area's width.
    void dragEnded(double points, double laneWidth);

private:
    class Area;
    void redraw();
    void pressed(double x, double y);
    void moved(double x, double y);
    void released(double x, double y);

    Kind kind_;
    WaveformBars* bars_;
    presentation::WaveformLaneDrag drag_;
    models::StackClip clip_;
    std::vector<double> samples_;
    double visibleStartSeconds_ = 0;
    double visibleDurationSeconds_ = 10;
    double dragTranslation_ = 0;
};

// The sync line over the lanes block: an accent bar with a glow at the horizontal centre and
// its label beside it. Takes no pointer input.
class SyncLineOverlay : public QWidget {
public:
    explicit SyncLineOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The invisible widget behind the Sync Mode screen that turns its keys into commands.
class SyncModeKeyCaptureView : public KeyCaptureView {
public:
    using OnCommand = std::function<void(const presentation::SyncModeKeyboardCommand&)>;

    explicit SyncModeKeyCaptureView(QWidget* parent = nullptr) : KeyCaptureView(parent) {}

    void setOnCommand(OnCommand onCommand) { onCommand_ = std::move(onCommand); }
    // Whether the event became a command (a routed key without a callback counts).
    bool handle(const QKeyEvent& event) override;

private:
    OnCommand onCommand_;
};

}  // namespace dz::views
