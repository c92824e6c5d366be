// The symbols: every name a view shows is drawn, each as a shape of its own.

#include "Dozazediz/Views/SymbolIcon.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <string>
#include <vector>

#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Presentation/ClipRowPresentation.h"
#include "Dozazediz/Presentation/GuidedFirstExportPresentation.h"
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Presentation/StatusBarPresentation.h"
#include "Dozazediz/Presentation/SyncGuidePresentation.h"
#include "Dozazediz/Presentation/SyncModeViewPresentation.h"
#include "Dozazediz/Presentation/WorkflowStatusPresentation.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

namespace p = presentation;

// Every symbol name the presentations hand to the views, and those the views name
// themselves.
std::set<std::string> namesOnScreen() {
    // The set starts with the names the views use directly, grouped by where they appear. Because
    // it is a std::set, names that the loops below add a second time collapse, so each name is
    // drawn and compared only once.
    std::set<std::string> names = {
        // the pairing window and the capture banner
        "checkmark.circle.fill", "checkmark", "exclamationmark.triangle.fill", "exclamationmark.triangle", "wifi",
        "wifi.exclamationmark", "arrow.up.circle", "arrow.down.circle", "iphone.gen3",
        "iphone.gen3.radiowaves.left.and.right", "dot.radiowaves.left.and.right", "qrcode.viewfinder",
        "lock.shield", "checkmark.shield", "metronome", "doc.on.doc",
        // the header, its Project menu and the metronome
        "wand.and.stars", "folder", "stop.fill", "chevron.right", "plus", "square.and.arrow.down",
        "waveform.path.ecg", "record.circle", "speaker.wave.3", "arrow.clockwise", "lock.fill",
        "gauge.with.dots.needle.67percent", "speaker.wave.2",
        // the guided strip and the demo banner
        "square.grid.2x2", "doc.on.clipboard", "ellipsis.circle", "text.quote", "paperplane", "questionmark.circle",
        "play.rectangle.fill",
        // the clip inspector, Sync Mode and disclosure groups
        "mappin.and.ellipse", "video", "waveform.badge.magnifyingglass", "arrow.left.and.right", "xmark",
        "backward.end", "backward.end.fill", "forward.end", "forward.end.fill", "repeat", "rectangle.stack",
        "checkmark.circle", "play.circle", "stop.circle", "arrow.right.circle", "chevron.down",
        // the clips list, the transport and drops
        "film.stack", "plus.circle", "waveform", "play.fill", "pause.fill", "arrow.down.doc", "arrow.down.doc.fill",
        "play.rectangle",
    };
    // One empty project and one with two takes, Lead and Alto, so the header's summary chips and
    // workflow steps are gathered for both an empty and a loaded project.
    const models::StackProject empty;
    const models::StackProject duet = testing::projectWith({testing::takeAt("Lead", 4), testing::takeAt("Alto", 4)});
    for (const models::StackProject* project : {&empty, &duet}) {
        const p::WorkflowHeaderPresentation header(*project);
        for (const auto& chip : header.summaryItems) names.insert(chip.systemImage);
        for (const auto& step : header.workflowSteps) names.insert(step.systemImage);
    }
    // Each of the three step states contributes its own image.
    for (auto state : {p::WorkflowStepState::done, p::WorkflowStepState::current, p::WorkflowStepState::pending})
        names.insert(p::stepStateImage(state));
    using State = p::GuidedFirstExportState;
    // Each of the seven guided-export states is listed so that every caption's image is gathered.
    for (auto state : {State::demoOrImport, State::needsGuide, State::needsSyncVerification, State::chooseLayout,
                       State::readyToExport, State::exporting, State::exported})
        names.insert(p::GuidedFirstExportStrip::stepCaption(state).systemImage);
    using Action = p::GuidedFirstExportAction;
    // Each of the seven strip actions contributes its label's image.
    for (auto action : {Action::tryDemo, Action::importVideos, Action::recordTake, Action::chooseGuide,
                        Action::syncNextTake, Action::exportMP4, Action::revealMP4})
        names.insert(p::GuidedFirstExportStrip::actionLabel(action).systemImage);
    for (const auto& control : p::LayoutPresetPresentation::controls) names.insert(std::string(control.systemImage));
    for (auto tab : p::kAllInspectorTabs) names.insert(std::string(p::InspectorTabPresentation::systemImage(tab)));
    for (auto decision : {timemap::ExternalSyncDecision::automatic, timemap::ExternalSyncDecision::review,
                          timemap::ExternalSyncDecision::insufficientEvidence})
        names.insert(std::string(p::SyncTabPresentation::audioMatchLabel(decision).systemImage));
    // Slate symbols for three titles: a word, another word and a digit.
    for (const char* title : {"Recording", "Beep", "3"}) names.insert(p::StatusBarPresentation::slateSymbol(title));
    namespace offers = p::LaunchOfferPresentation;
    // The five launch-offer pages, each of which carries one image name.
    for (const p::MakerPage* page : {&offers::offer1(), &offers::offer2(), &offers::offer3(), &offers::programPage(),
                                     &offers::purchaseHelp()})
        names.insert(std::string(page->systemImage));
    for (const auto& step : p::SyncModeViewPresentation::steps) names.insert(std::string(step.systemImage));
    // The row's solo image is taken with solo both off and on, so both looks are covered.
    for (bool solo : {false, true}) {
        auto take = testing::takeAt("Alto", 4);
        take.audioSettings.solo = solo;
        names.insert(p::ClipRowPresentation(take, false).soloSystemImage);
    }
    return names;
}

// Renders a name in red at 24, the size that the pixel bounds in the test below assume.
QImage drawn(const std::string& name) { return symbolPixmap(name, Qt::red, 24).toImage(); }

// Every name must be known, must ink a moderate area and must differ from every other name's
// pixels. An unknown name must render exactly like the empty name.
TEST(SymbolIcon, EverySymbolOnScreenIsDrawnAsAShapeOfItsOwn) {
    const std::set<std::string> names = namesOnScreen();
    std::vector<std::pair<std::string, QImage>> images;
    for (const std::string& name : names) {
        // ASSERT stops at the first unknown name and prints it, because the drawing checks below
        // mean nothing for such a name.
        ASSERT_TRUE(isKnownSymbol(name)) << name;
        const QImage image = drawn(name);
        // Counts mostly opaque pixels: qAlpha runs from 0 to 255, so only alpha above 128 counts
        // as ink.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        // More than 20 inked pixels means the shape is not blank. Fewer than 24*24*3/4 = 432 means
        // it is not a solid block.
        EXPECT_GT(inked, 20) << name;
        EXPECT_LT(inked, 24 * 24 * 3 / 4) << name;
        // Each image is compared with all the images drawn before it, so n names make n(n-1)/2
        // comparisons. QImage equality compares size, format and pixels.
        for (const auto& [other, otherImage] : images) EXPECT_NE(image, otherImage) << name << " looks like " << other;
        images.emplace_back(name, image);
    }
    // A name outside the set must be unknown and must draw the same empty image as "".
    EXPECT_FALSE(isKnownSymbol("sparkles"));
    EXPECT_EQ(drawn("sparkles"), symbolPixmap("", Qt::red, 24).toImage()) << "an unknown name draws nothing";
}

}  // namespace
}  // namespace dz::views
