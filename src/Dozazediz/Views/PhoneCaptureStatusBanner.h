#pragma once
// The one-row strip under the project header that sums up the phone capture while the
// pairing sheet is hidden: an icon, a title and a detail line, a small bar while a take
// is being sent, and "Open pairing" to bring the sheet back. It keeps no state of its own
// and is redrawn whenever the model announces a change; the host shows it exactly while
// the model's showsCaptureStatus() holds.
//
// Lives on the GUI thread, which runs the model's loop. The model must outlive the banner.

#include <functional>

#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "Dozazediz/Views/EditorControls.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dz::views {

class ElidedLabel;

class PhoneCaptureStatusBanner final : public ThemeBackground {
public:
    explicit PhoneCaptureStatusBanner(stores::PhonePairingViewModel& model, QWidget* parent = nullptr);
    ~PhoneCaptureStatusBanner() override;

    // "Open pairing" calls it, and does nothing else.
    void setOpenPairingAction(std::function<void()> openPairing) { openPairing_ = std::move(openPairing); }

private:
    void refresh();

    stores::PhonePairingViewModel& model_;
    std::function<void()> openPairing_;
    int observerKey_ = 0;

    QLabel* icon_ = nullptr;
    ElidedLabel* titleLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace dz::views
