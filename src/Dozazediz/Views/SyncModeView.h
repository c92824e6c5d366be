#pragma once
// Sync Mode: the screen on which the user lines one take up against the guide by eye and
// by ear. It keeps its own view state (the sync line, the window of time the lanes show,
// what is heard, the live drags), follows the playhead while the preview plays, and sends
// every change of project data to the store and its player.
//
// The main window shows it while the store's Sync Mode take and the guide exist and
// differ. When the store opens another take ("Next take"), the view stays and starts
// again on that take. Its buttons close Sync Mode by clearing the store's Sync Mode take:
// the main window must then remove the view with deleteLater(), never delete it inside
// the store's notification. It does not stop playback when it closes.

#include <QWidget>

#include <string_view>

#include "Dozazediz/Engines/TimelinePlayer.h"
#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/SyncModeViewPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/StoreBridge.h"

class QLabel;
class QLayout;
class QPushButton;
class QTimer;

namespace dz::views {

class SyncLineOverlay;
class SyncModeKeyCaptureView;
class WaveformLane;

class SyncModeView : public QWidget {
public:
    SyncModeView(StoreBridge& bridge, const models::StackClip& take, const models::StackClip& guide,
                 QWidget* parent = nullptr);
    ~SyncModeView() override;

    // The take and the guide as the project holds them now (as given, once gone from it).
    models::StackClip take() const;
    models::StackClip guide() const;

    const presentation::SyncModeViewWindow& viewWindow() const { return window_; }
    engines::SyncAuditionMode auditionMode() const { return auditionMode_; }

    // Runs 30 times a second while shown: the lanes scroll under the centre while playing.
    void followPlaybackIfNeeded();

    // A button by its title ("Done", "Zoom In", ...); null for a title it does not have.
    QPushButton* button(std::string_view title) const;
    WaveformLane* guideLane() const { return guideLane_; }
    WaveformLane* takeLane() const { return takeLane_; }
    SyncLineOverlay* syncLineOverlay() const { return overlay_; }
    SyncModeKeyCaptureView* keyCapture() const { return capture_; }
    SegmentedControl* auditionControl() const { return audition_; }
    DisclosureGroup* precisionControls() const { return precision_; }
    QWidget* lanesBlock() const { return lanesBlock_; }
    ElidedLabel* takeNameLabel() const { return takeName_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class LanesBlock;
    class Bench;
    QWidget* makeHeader();
    QWidget* makeWorkbench();
    QWidget* makeControls();
    QPushButton* addButton(QLayout* row, std::string_view title, std::string_view symbol, ButtonLook look,
                           void (SyncModeView::*action)());

    void storeChanged(stores::ProjectStore::Property property);
    void resetViewWindow();
    void refresh();

    // The controls' actions.
    void setSyncLine(double seconds);
    void slideGuideSyncLine(double points, double laneWidth);
    void slideTake(double points, double laneWidth);
    void closeToStack();
    void done();
    void play() { playLoop(true); }
    void playLoop(bool restartAtSyncLine);
    void toggleLoopPlayback();
    void stop();
    void nextTake();
    void fineTune(double milliseconds);
    void earlier40() { fineTune(-40); }
    void later40() { fineTune(40); }
    void earlier10() { fineTune(-10); }
    void later10() { fineTune(10); }
    void frameEarlier();
    void frameLater();
    void zoomIn();
    void zoomOut();
    void fit();
    void centerOnSyncLine();
    media::MediaTime syncLineTime() const;

    StoreBridge& bridge_;
    stores::ProjectStore& store_;
    models::StackClip initialTake_;
    models::StackClip initialGuide_;
    presentation::SyncModeViewWindow window_;
    engines::SyncAuditionMode auditionMode_ = engines::SyncAuditionMode::both;
    double dragTranslation_ = 0;
    double guideDragTranslation_ = 0;

    SyncModeKeyCaptureView* capture_ = nullptr;
    ElidedLabel* takeName_ = nullptr;
    WaveformLane* guideLane_ = nullptr;
    WaveformLane* takeLane_ = nullptr;
    SyncLineOverlay* overlay_ = nullptr;
    QWidget* lanesBlock_ = nullptr;
    SegmentedControl* audition_ = nullptr;
    DisclosureGroup* precision_ = nullptr;
    QTimer* followTimer_ = nullptr;
};

}  // namespace dz::views
