#pragma once
// The header's metronome button and the popover it opens. The button sums the project's
// click up ("120 BPM" or "Metronome", a lock once a real take is in); the popover edits the
// switch, the tempo and the volume, each change going to the store at once (which saves
// 250 ms after the last one). Closing the popover sends the whole setting once more, but
// only when it differs from the project's or the setting is locked, so that opening and
// closing it saves nothing while a locked setting still says why it did not change.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>

#include "Dozazediz/Views/StoreBridge.h"

class QCheckBox;
class QLabel;

namespace dz::views {

class DoubleSlider;
class Stepper;

// A Qt::Popup under its button; its three values start from the project's metronome and
// change only through its controls. Any hiding counts as its going away.
class MetronomeSettingsPopover final : public QWidget {
public:
    MetronomeSettingsPopover(StoreBridge& bridge, QWidget* anchor);

    bool isEnabledValue() const { return isEnabled_; }
    std::int64_t bpm() const { return bpm_; }
    double volume() const { return volume_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refreshLock();
    void showValues();

    StoreBridge& bridge_;
    QWidget* anchor_;
    bool isEnabled_;
    std::int64_t bpm_;
    double volume_;
    bool closed_ = false;

    QCheckBox* toggle_ = nullptr;
    Stepper* stepper_ = nullptr;
    QLabel* volumeText_ = nullptr;
    DoubleSlider* slider_ = nullptr;
    QLabel* explanation_ = nullptr;
};

class MetronomeSettingsButton final : public QPushButton {
public:
    explicit MetronomeSettingsButton(StoreBridge& bridge, QWidget* parent = nullptr);
    ~MetronomeSettingsButton() override;

    bool isPresented() const { return !popover_.isNull(); }
    MetronomeSettingsPopover* popover() const { return popover_; }

private:
    void refresh();
    void toggle();

    StoreBridge& bridge_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* lock_ = nullptr;
    // Cleared by Qt when the popover goes (it deletes itself once closed).
    QPointer<MetronomeSettingsPopover> popover_;
};

}  // namespace dz::views
