#pragma once
// The thin bar at the foot of the centre column: a failure the user has not yet dealt with
// (with what failed one click or a hover away, and a button to dismiss it), the status line
// while it speaks of work under way or of a problem, the running export's percentage and
// progress bar, and, while the slate plays for a phone recording, the recording slate bar
// with its stop button. Hidden (taking no room) at all other times. Follows the store
// through the bridge.

#include <QWidget>

#include <optional>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/StoreBridge.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dz::views {

class SymbolLabel;

// The slate's title with its symbol, the detail, the warning and "Stop".
class RecordingSlateStatusBar final : public QWidget {
public:
    explicit RecordingSlateStatusBar(QWidget* parent = nullptr);
    void setStatus(const presentation::SlateRecordingStatus& status);
    QPushButton* stopButton() const { return stop_; }

private:
    SymbolLabel* title_ = nullptr;
    ElidedLabel* detail_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    ElidedLabel* warning_ = nullptr;
    QPushButton* stop_ = nullptr;
};

class StatusBarView final : public ThemeBackground {
public:
    explicit StatusBarView(StoreBridge& bridge, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The Details button and what it opens, for the failure's line at its row's width now.
    void refreshDetails();
    // Whether the failure's line is too long for its row, as if no Details button took room
    // beside it for the line's own sake.
    bool failureLineShortened() const;
    StoreBridge& bridge_;
    QWidget* failureRow_ = nullptr;
    ElidedLabel* failure_ = nullptr;
    // Opens and closes what the failure's line does not show, under its line: the whole
    // line when it is too long for its row, one line for each thing that failed; a newer
    // failure starts closed.
    QPushButton* details_ = nullptr;
    QLabel* detailsText_ = nullptr;
    std::optional<stores::StatusFailure> shownFailure_;
    QPushButton* dismiss_ = nullptr;
    RecordingSlateStatusBar* slateBar_ = nullptr;
    QWidget* messageRow_ = nullptr;
    ElidedLabel* message_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace dz::views
