#pragma once
// The main window's own keys, behind its whole content: Space plays or pauses the preview
// (nothing while a take is open in Sync Mode, which has keys of its own), Backspace and
// Delete remove the selected take. Only with no modifier held and only while the handler
// owns the window's keys (no popup open, no text field editing); every other key goes on
// as usual.
//
// It takes the focus once after it is shown, and again after a change of the store when
// the window has no focused widget at all, and gets its keys back after every popup and
// dialog of the window (KeyCaptureView).

#include "Dozazediz/Views/KeyCaptureView.h"
#include "Dozazediz/Views/StoreBridge.h"

namespace dz::views {

class TransportKeyHandler final : public KeyCaptureView {
public:
    explicit TransportKeyHandler(StoreBridge& bridge, QWidget* parent = nullptr);

    bool handle(const QKeyEvent& event) override;

private:
    StoreBridge& bridge_;
    bool focusCheckPending_ = false;
};

}  // namespace dz::views
