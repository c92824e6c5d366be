#pragma once
// What the main window does for its header and its guided strip: the guided actions, the
// post caption, the mail draft and the maker's pages, revealing the last export, recording
// with the phone (preparing the project, wiring the pairing model to the store, opening
// the pairing sheet, and handing the running session every change of the project's guide)
// and the review request after each successful export. Every result is reported on the
// store's status line.
//
// Qt-free so it can be tested on the headless loop; the window gives it the desktop's
// services and its pairing model and sheet. Lives on the loop thread with the store; the
// store and the window's pairing must outlive it. Tasks it started end quietly once it is
// gone.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Presentation/GuidedFirstExportPresentation.h"
#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "Dozazediz/Stores/ReviewPrompt.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Loop/Cancellation.h"

namespace dz::views {

// The window's side of the phone pairing: its model (made with the window), the project
// the pairing was last prepared for with its package, and the sheet.
class PairingHost {
public:
    virtual ~PairingHost() = default;
    virtual stores::PhonePairingViewModel& pairingModel() = 0;
    virtual const domain::ProjectID& phonePairingProjectID() const = 0;
    virtual void setPhonePairingProject(const domain::ProjectID& projectID,
                                        std::optional<std::filesystem::path> packageRoot) = 0;
    virtual void setPhonePairingPresented(bool presented) = 0;
};

class MainWindowActions {
public:
    struct Services {
        std::shared_ptr<presentation::Pasteboard> pasteboard;
        std::shared_ptr<presentation::FileRevealer> revealer;
        std::shared_ptr<presentation::LinkOpener> links;
        std::shared_ptr<stores::ReviewPrompt> review;
    };

    MainWindowActions(stores::ProjectStore& store, PairingHost& pairing, Services services);
    ~MainWindowActions();
    MainWindowActions(const MainWindowActions&) = delete;
    MainWindowActions& operator=(const MainWindowActions&) = delete;

    // Whether a window is there to ask for a review in.
    void setHasWindow(std::function<bool()> hasWindow) { hasWindow_ = std::move(hasWindow); }
    // What the strip's "Try demo" does; at first it opens the demo project straight away.
    void setOpenDemoAction(std::function<void()> openDemo) { openDemo_ = std::move(openDemo); }

    void performGuidedAction(presentation::GuidedFirstExportAction action);
    void copyShareCaption();
    void sendExportReport();
    void needHelp();
    // The maker's purchase offers, 1 to 3.
    void buyOffer(int offer);
    void revealLastExport();
    // Prepares the project for phone capture and opens the pairing sheet; returns at once.
    void recordWithPhone();
    // After each successful export.
    void requestReviewIfEligible();

    static constexpr const char* shareCaption = "Headphones recommended.\n\nMade with Dozazediz.";

private:
    loop::Task<void> runRecordWithPhone(loop::CancellationToken alive);
    void wirePairingModel();
    // A session running for the open project is given its guide whenever that changes
    // (another take made the guide, the project opened again), before the phone records
    // another take against the old one.
    void keepCaptureGuideInStep();
    void openPage(const presentation::MakerPage& page);

    stores::ProjectStore& store_;
    PairingHost& pairing_;
    std::function<void()> openDemo_;
    Services services_;
    std::function<bool()> hasWindow_;
    loop::CancellationToken alive_;
    int storeObserver_ = 0;
};

}  // namespace dz::views
