#pragma once
// The "Record with iPhone" sheet: it asks the pairing model to start the capture session
// for the open project, shows the one-time code as a QR code with a button that copies its
// link, and follows the phone's connection, the transfer of a finished take, its import
// and the receipt. It keeps no state of its own: everything comes from its inputs and the
// model, and it is redrawn whenever the model announces a change. Hiding it ends nothing;
// the host stops the session through the model.
//
// Lives on the GUI thread, which runs the model's loop. The model must outlive the view.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "Platform/Loop/MainLoop.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace dz::views {

class DisclosureGroup;
class SymbolLabel;

class PhonePairingView final : public QWidget {
public:
    // `clock` dates the import's elapsed time; its once-a-second refresh runs on `loop`.
    PhonePairingView(stores::PhonePairingViewModel& model, loop::MainLoop& loop,
                     std::shared_ptr<presentation::FileRevealer> revealer,
                     stores::PhonePairingViewModel::Clock clock = [] { return Date::now(); },
                     QWidget* parent = nullptr);
    ~PhonePairingView() override;

    // The open project's inputs. Changing the project while the sheet is shown issues the
    // start request again.
    void setInputs(presentation::PhonePairingStartRequest inputs);
    const presentation::PhonePairingStartRequest& inputs() const { return inputs_; }
    // Closes the sheet: "Done" and Escape call it, and nothing else.
    void setDismissAction(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSpinnerPage();
    QWidget* buildPairingPage();
    QWidget* buildConnectionBlock();
    QWidget* buildReceivedCard();
    QWidget* buildErrorPage();

    void requestStart();
    void refresh();
    void refreshCode();
    void refreshConnection();
    void refreshConnectionBlock();
    void bringConnectionIntoView();
    void scrollInstructionsTo(int top);
    void refreshTransfer(const transport::TransferProgress& progress);
    void refreshReceipt(const services::StudioCaptureReceipt& receipt);
    void refreshImportClock();
    void scheduleImportTick();

    stores::PhonePairingViewModel& model_;
    loop::MainLoop& loop_;
    std::shared_ptr<presentation::FileRevealer> revealer_;
    stores::PhonePairingViewModel::Clock clock_;
    presentation::PhonePairingStartRequest inputs_;
    std::function<void()> dismiss_;
    int observerKey_ = 0;
    loop::TimerId importTick_ = loop::TimerId::none;
    std::optional<stores::PairingQRImage> shownImage_;

    QStackedWidget* stateArea_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* pairingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;

    QLabel* qrImage_ = nullptr;
    QScrollArea* instructionScroll_ = nullptr;
    QWidget* connectionBlock_ = nullptr;
    bool showsConnected_ = false;  // the block's form on show: connected or waiting
    SymbolLabel* metronome_ = nullptr;
    QPushButton* copyLink_ = nullptr;

    SymbolLabel* status_ = nullptr;
    QLabel* reconnection_ = nullptr;
    QWidget* connectedDivider_ = nullptr;
    QLabel* connectedNote_ = nullptr;
    QWidget* transferBlock_ = nullptr;
    QProgressBar* transferBar_ = nullptr;
    QLabel* transferStatus_ = nullptr;
    QLabel* transferDetail_ = nullptr;
    QWidget* importRow_ = nullptr;
    QLabel* importStatus_ = nullptr;
    SymbolLabel* importError_ = nullptr;

    QWidget* receivedCard_ = nullptr;
    SymbolLabel* receivedTitle_ = nullptr;
    QLabel* timingTitle_ = nullptr;
    QLabel* timingDetail_ = nullptr;
    QLabel* audioSource_ = nullptr;
    DisclosureGroup* timingDetails_ = nullptr;
    SymbolLabel* guideCheck_ = nullptr;
    QLabel* residual_ = nullptr;
    QLabel* audioVideoSync_ = nullptr;
    QLabel* reviewCount_ = nullptr;
    QPushButton* revealDiagnostics_ = nullptr;

    QLabel* errorMessage_ = nullptr;
};

}  // namespace dz::views
