/*
 * Checks the clips rail, ClipsListView, built over a StoreBridge on the test store: its subtitle
 * and count, its rows with their badges and buttons, the guide picker and each row's context menu.
 * Each test sets a project on the store, reads widgets back by object name, clicks or picks menu
 * items, and then checks the store's project, selection and Sync Mode take. One test resizes the
 * rail to its maximum, ideal and minimum widths, and at each width checks margins, elision and
 * every badge with `badgeCutOff`, which scrolls the row into view before looking.
 */
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/EditorControls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <memory>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Views/ClipRowFixture.h"
#include "Dozazediz/Views/SymbolIcon.h"
#include "fixtures/QuestionAnswer.h"
#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

using testing::projectWith;
using testing::takeAt;

// Three four-second takes that the tests combine into projects; each is a member, so its id can be
// looked up after the store takes a copy.
struct ClipsListTest : testing::StoreTest {
    // Members are built in the order they are declared, and the view is built from the bridge, so
    // the bridge must come first.
    std::unique_ptr<StoreBridge> bridge = std::make_unique<StoreBridge>(store);
    std::unique_ptr<ClipsListView> view = std::make_unique<ClipsListView>(*bridge);
    models::StackClip guide = takeAt("Guide", 4);
    models::StackClip take2 = takeAt("Take 2", 4);
    models::StackClip take3 = takeAt("Take 3", 4);

    void SetUp() override {
        view->resize(292, 700);
        view->show();
    }
    void TearDown() override {
        // The view is freed before the bridge it was built from, and both go before the store
        // fixture tears down.
        view.reset();
        bridge.reset();
        StoreTest::TearDown();
    }
    template <class T>
    T* child(const QString& name) const {
        T* found = view->findChild<T*>(name);
        // EXPECT rather than ASSERT, because the helper returns a value; a missing child records a
        // failure and yields null.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shows(const QString& name) const {
        auto* widget = view->findChild<QWidget*>(name);
        // Visibility relative to the view, so it does not depend on the top window being mapped; a
        // missing widget counts as hidden.
        return widget && widget->isVisibleTo(view.get());
    }
    QString subtitle() const { return child<QLabel>("clips-subtitle")->text(); }
    QString count() const { return child<CapsuleLabel>("clips-count")->text(); }
    QComboBox* picker() const { return child<QComboBox>("clips-guide-picker"); }
    std::vector<QString> badges(const models::StackClip& clip) const {
        std::vector<QString> texts;
        // The badge texts come back in the row's order, so tests compare whole lists.
        for (CapsuleLabel* badge : view->row(clip.id)->badges()) texts.push_back(badge->text());
        return texts;
    }
    static models::StackClip synced(models::StackClip clip) {
        clip.syncStatus = models::ClipSyncStatus::synced;
        return clip;
    }
    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        // Lets any store work that the click queued finish before the test reads the result.
        loop.runUntilIdle();
    }
};

TEST_F(ClipsListTest, TheRailFollowsTheProjectAndTheTakeOpenInSyncMode) {
    const struct {
        const char* name;
        models::StackProject project;
        const char* subtitle;
        const char* count;
        bool syncNext;
    } cases[] = {
        {"empty", projectWith({}), "Import, choose a guide, then sync the rest", "0/8", false},
        {"no guide", projectWith({guide, take2}, false), "Choose a guide to begin", "2/8", false},
        {"a take needs sync", projectWith({guide, synced(take2), take3}), "Sync the remaining takes", "3/8", true},
        {"all synced", projectWith({guide, synced(take2)}), "Ready to arrange", "2/8", false},
        {"the guide alone", projectWith({guide}), "Ready to arrange", "1/8", false},
    };
    for (const auto& c : cases) {
        store.setProject(c.project);
        // Whether the project has clips decides the add button, the list and the picker together,
        // and the empty state is the opposite.
        const bool hasClips = !c.project.clips().empty();
        EXPECT_EQ(subtitle(), c.subtitle) << c.name;
        EXPECT_EQ(count(), c.count) << c.name;
        EXPECT_EQ(shows("clips-add-videos"), hasClips) << c.name;
        // "Sync next" appears only when there is a guide and some take still needs sync.
        EXPECT_EQ(shows("clips-sync-next"), c.syncNext) << c.name;
        EXPECT_EQ(shows("clips-list"), hasClips) << c.name;
        EXPECT_EQ(shows("clips-empty-state"), !hasClips) << c.name;
        EXPECT_EQ(shows("clips-guide-picker"), hasClips) << c.name;
    }

    store.setProject(projectWith({guide, synced(take2), take3}));
    // With the guide set and Take 2 synced, Take 3 is the one take left, so that is the one Sync
    // Mode opens.
    click(child<QPushButton>("clips-sync-next"));
    EXPECT_EQ(store.syncModeClipID(), take3.id);
    // While a take is open the subtitle names it, and clearing the Sync Mode take brings back the
    // general wording.
    EXPECT_EQ(subtitle(), "Line up Take 3 to the guide");
    store.setSyncModeClipID(std::nullopt);
    EXPECT_EQ(subtitle(), "Sync the remaining takes");
}

TEST_F(ClipsListTest, RowsShowTheTakeAndTheirButtonsActAlone) {
    auto muted = take2;
    muted.audioSettings.mute = true;
    muted.audioSettings.volumeDB = -0.04;
    auto mutedGuide = guide;
    mutedGuide.audioSettings.mute = true;
    store.setProject(projectWith({mutedGuide, muted, take3}));
    store.setSelectedClipID(take3.id);

    // A muted guide carries the guide badge first, on the soft accent, and then the muted badge,
    // on the separator colour.
    EXPECT_EQ(badges(guide), (std::vector<QString>{"Guide", "Muted"}));
    EXPECT_EQ(view->row(guide.id)->badges()[0]->fill(), presentation::EditorTheme::accentSoft);
    EXPECT_EQ(view->row(guide.id)->badges()[1]->fill(), presentation::EditorTheme::separator);
    EXPECT_EQ(badges(take2), (std::vector<QString>{"Needs sync", "Muted"}));
    // A level of −0.04 dB shows with one decimal and keeps its minus sign: "-0.0 dB".
    EXPECT_EQ(view->row(take2.id)->findChild<SymbolLabel*>("clip-row-volume")->text(), "-0.0 dB");

    // Identifiers carry the upper-case id; the guide's row has no sync button.
    const QString id2 = QString::fromStdString(take2.id.string());
    // Object names are built from this string, so the lookups by "clip-row-", "clip-hear-only-"
    // and "clip-sync-" below rely on it being upper case.
    EXPECT_EQ(id2, id2.toUpper());
    ClipRowView* row2 = child<ClipRowView>("clip-row-" + id2);
    EXPECT_EQ(row2->accessibleName(), "Clip Take 2");
    // The guide's row has no sync button at all, but it still has hear-only.
    EXPECT_FALSE(view->row(guide.id)->syncButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->row(guide.id)->hearOnlyButton()->isVisibleTo(view.get()));

    // Hear-only: the take's symbol fills and the selection stays where it was.
    auto* hearOnly = child<QPushButton>("clip-hear-only-" + id2);
    EXPECT_EQ(hearOnly->accessibleName(), "Hear only Take 2");
    // Take 2 is the second clip in the project, hence index 1; hear-only sets its solo flag and
    // leaves the selection on Take 3.
    click(hearOnly);
    EXPECT_TRUE(store.project().clips()[1].audioSettings.solo);
    EXPECT_EQ(store.selectedClipID(), take3.id);
    EXPECT_EQ(hearOnly->property("symbol").toString(), "headphones.circle.fill");
    EXPECT_EQ(hearOnly->accessibleName(), "Clear hear-only mode for Take 2");
    // Menu item 1 is the hear-only entry, and its title switches along with the button's.
    EXPECT_EQ(row2->menuTitles()[1], "Clear Hear Only");

    // The sync button opens Sync Mode, which selects the take.
    auto* sync = child<QPushButton>("clip-sync-" + id2);
    EXPECT_EQ(sync->accessibleName(), "Open sync for Take 2");
    // The sync button both opens Sync Mode for the take and moves the selection to it.
    click(sync);
    EXPECT_EQ(store.syncModeClipID(), take2.id);
    EXPECT_EQ(store.selectedClipID(), take2.id);

    // A click elsewhere on a row selects it and does nothing more.
    store.setSyncModeClipID(std::nullopt);
    // A point on the row's body, near its left side and away from its buttons.
    QTest::mouseClick(view->row(guide.id), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(store.selectedClipID(), guide.id);
    EXPECT_EQ(store.syncModeClipID(), std::nullopt);
    // Selecting a row does not start the preview.
    EXPECT_FALSE(store.timelinePlayer().isPlaying());
    EXPECT_TRUE(view->row(guide.id)->isAccessibleSelected());
    EXPECT_FALSE(row2->isAccessibleSelected());
}

TEST_F(ClipsListTest, ALongNameIsShortenedWithAnEllipsisBeforeTheBadges) {
    auto longName = take2;
    longName.name = "02 Harmony from the back row of the balcony.mov";
    store.setProject(projectWith({guide, longName}));
    // Lets the layout run, so that the name label has a width and has been elided.
    QApplication::processEvents();
    auto* name = view->row(longName.id)->findChild<ElidedLabel*>("clip-row-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->fullText().toStdString(), longName.name);
    // The elided text ends in U+2026, the ellipsis, while the full text is kept apart for the row.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    // A long name is shortened instead of pushing the first badge out of sight.
    EXPECT_TRUE(view->row(longName.id)->badges()[0]->isVisibleTo(view.get()));
}

TEST_F(ClipsListTest, AtEveryRailWidthAMutedUnsyncedRowKeepsItsNameItsButtonsAndItsMargin) {
    // As a first draft leaves takes that were never lined up: muted, turned down, moved.
    const auto draftTake = [&](const std::string& name, double volumeDB, double start) {
        // The third argument is the take's start, so the long-named take starts at −1.25 s.
        auto take = takeAt(name, 4, start);
        take.audioSettings.mute = true;
        take.audioSettings.volumeDB = volumeDB;
        return take;
    };
    const auto longName = draftTake("07 Rehearsal room take number 6 with a very long descriptive name.mov", -12.5, -1.25);
    const auto shortName = draftTake("Alto", -9, 0);
    store.setProject(projectWith({guide, longName, shortName}));
    auto* list = child<QScrollArea>("clips-list");
    const auto name = [&](const models::StackClip& clip) {
        return view->row(clip.id)->findChild<ElidedLabel*>("clip-row-name")->text();
    };
    // The badges as they are drawn: shortened, or left out.
    const auto shownBadges = [&](const models::StackClip& clip) {
        std::vector<QString> texts;
        for (CapsuleLabel* badge : view->row(clip.id)->badges())
            if (badge->isVisibleTo(view.get())) texts.push_back(badge->shownText());
        return texts;
    };
    const QString ellipsis(QChar(0x2026));
    const auto& widths = presentation::MainWindowPresentation::kClipsListWidth;
    // Each of the rail's three widths from the presentation, widest first, with the same three
    // rows checked at each.
    for (const int railWidth : {widths.maximum, widths.ideal, widths.minimum}) {
        SCOPED_TRACE(railWidth);
        view->resize(railWidth, 700);
        QApplication::processEvents();
        ASSERT_EQ(view->width(), railWidth) << "the rail's content asks for no more than its width";
        const int viewport = list->viewport()->width();
        for (const models::StackClip* clip : std::initializer_list<const models::StackClip*>{&guide, &longName, &shortName}) {
            SCOPED_TRACE(clip->name);
            ClipRowView* row = view->row(clip->id);
            // The rows keep the list's 10-point margin on the right as on the left.
            EXPECT_EQ(row->mapTo(list->viewport(), QPoint(0, 0)).x(), 10);
            EXPECT_LE(row->mapTo(list->viewport(), QPoint(row->width(), 0)).x(), viewport - 10);
            // Only the buttons shown are checked, since the guide's row has no sync button.
            for (QWidget* button : {static_cast<QWidget*>(row->syncButton()), static_cast<QWidget*>(row->hearOnlyButton())})
                if (button->isVisibleTo(row)) {
                    // Each shown button ends at least 10 px inside the row's right edge.
                    EXPECT_LE(button->geometry().right(), row->width() - 10);
                }
            // Everything on the name lines stays left of the buttons; from the rail's usual
            // width up every badge reads whole, under the name where the line is too narrow
            // for both; dragged narrower, a badge shortened keeps its first letter.
            for (CapsuleLabel* badge : row->badges()) {
                EXPECT_LT(badge->mapTo(row, QPoint(badge->width(), 0)).x(), row->hearOnlyButton()->x());
                const QString shown = badge->shownText();
                // A badge is either whole or at least two characters: its own first letter
                // followed by the ellipsis.
                EXPECT_TRUE(shown == badge->text() || (shown.size() >= 2 && shown.front() == badge->text().front() &&
                                                       shown.endsWith(ellipsis)))
                    << shown.toStdString();
            }
            // The whole-badge rule applies at the ideal width and above, while at the minimum only
            // the shortening rule above applies.
            if (railWidth >= widths.ideal) {
                EXPECT_EQ(shownBadges(*clip), badges(*clip));
            }
            // Each badge is drawn whole, the row as tall as its lines.
            for (CapsuleLabel* badge : row->badges()) EXPECT_EQ(testing::badgeCutOff(badge, row, list), "");
            // The level and the start read whole, the start under the level if need be.
            auto* timing = row->findChild<ElidedLabel*>("clip-row-timing");
            EXPECT_EQ(timing->text(), timing->fullText());
            EXPECT_LT(timing->mapTo(row, QPoint(timing->width(), 0)).x(), row->hearOnlyButton()->x());
            // The timing line ends at least 9 px above the bottom of the row.
            EXPECT_LE(timing->mapTo(row, QPoint(0, timing->height())).y(), row->height() - 9);
        }
        // The long name keeps its line's whole width: far more than its first characters.
        const QString longShown = name(longName);
        // The long name has to keep its opening words, not just a few characters, before the
        // ellipsis.
        EXPECT_TRUE(longShown.startsWith("07 Rehearsal") && longShown.endsWith(ellipsis)) << longShown.toStdString();
        EXPECT_EQ(name(shortName), "Alto");
        EXPECT_EQ(name(guide), "Guide");
        // The rail's buttons share its width; only at the narrowest do their titles shorten.
        for (const char* name : {"clips-add-videos", "clips-sync-next"}) {
            auto* button = child<QPushButton>(name);
            // The rail's buttons end at least 18 px inside the rail's right edge.
            EXPECT_LE(button->mapTo(view.get(), QPoint(button->width(), 0)).x(), railWidth - 18) << name;
            // The titles match the accessible names, that is they are unshortened, at every width
            // except the minimum.
            EXPECT_EQ(button->text() == button->accessibleName(), railWidth != widths.minimum)
                << button->text().toStdString();
        }
    }
}

TEST_F(ClipsListTest, TheContextMenuSetsTheGuideTogglesHearOnlyAndDeletesItsOwnRow) {
    store.setProject(projectWith({guide, take2, take3}));
    store.setSelectedClipID(take2.id);
    store.setSyncModeClipID(take3.id);

    // "Set as Guide" on the take open in Sync Mode closes Sync Mode.
    view->row(take3.id)->chooseMenuItem(0);
    EXPECT_EQ(store.project().referenceClipID(), take3.id);
    EXPECT_EQ(store.syncModeClipID(), std::nullopt);
    EXPECT_EQ(badges(take3)[0], "Guide");

    // "Delete Take" on a row that is not selected deletes that row.
    view->row(guide.id)->chooseMenuItem(2);
    loop.runUntilIdle();
    // Lets the store's deletion and the row's removal finish before the list is read.
    QApplication::processEvents();
    ASSERT_EQ(store.project().clips().size(), 2u);
    EXPECT_EQ(store.project().clips()[0].id, take2.id);
    // A take that has been removed has no row, and lookup returns null.
    EXPECT_EQ(view->row(guide.id), nullptr);
    EXPECT_EQ(count(), "2/8");

    // Deleting the rest leaves the empty rail; the guide goes only once the user agrees.
    view->row(take2.id)->chooseMenuItem(2);
    // Take 3 is now the guide: Cancel keeps it and Confirm removes it, and both times the question
    // is worded the same.
    for (const char* answer : {"remove-guide-cancel", "remove-guide-confirm"}) {
        // Answers the next question with the named button while this object lives, and keeps the
        // question's text for `asked()`.
        const testing::QuestionAnswer asked(answer);
        view->row(take3.id)->chooseMenuItem(2);
        EXPECT_EQ(asked.asked(), "Remove the guide Take 3? The project is left without a guide.");
    }
    loop.runUntilIdle();
    EXPECT_EQ(count(), "0/8");
    EXPECT_EQ(subtitle(), "Import, choose a guide, then sync the rest");
    EXPECT_TRUE(shows("clips-empty-state"));
    EXPECT_FALSE(shows("clips-add-videos"));
    EXPECT_FALSE(shows("clips-guide-picker"));
}

TEST_F(ClipsListTest, TheGuidePickerChangesTheGuideOnlyWhenTheUserChooses) {
    store.setProject(projectWith({guide, synced(take2), take3}));
    QComboBox* guidePicker = picker();
    // "None" followed by the three takes in project order, with the guide selected at index 1.
    ASSERT_EQ(guidePicker->count(), 4);
    EXPECT_EQ(guidePicker->itemText(0), "None");
    EXPECT_EQ(guidePicker->itemText(2), "Take 2");
    EXPECT_EQ(guidePicker->currentIndex(), 1);

    // Refills (each store change clears and refills the list) leave the guide alone.
    store.setSelectedClipID(take2.id);
    // The store rebuilds the picker's items; the guide must not change as a side effect of the
    // rebuilt list.
    store.setProject(projectWith({guide, synced(take2), take3, takeAt("Take 4", 4)}));
    EXPECT_EQ(store.project().referenceClipID(), guide.id);
    EXPECT_EQ(guidePicker->count(), 5);

    // The `activated` signal is emitted directly, since Qt emits it only for a choice made by the
    // user, and the view changes the guide only in response to it.
    guidePicker->activated(0);
    EXPECT_EQ(store.project().referenceClipID(), std::nullopt);
    EXPECT_EQ(guidePicker->currentIndex(), 0);
    EXPECT_EQ(subtitle(), "Choose a guide to begin");
    EXPECT_FALSE(shows("clips-sync-next"));
    // The former guide is now an ordinary take, and it needs sync.
    EXPECT_EQ(badges(guide)[0], "Needs sync");

    guidePicker->activated(2);
    EXPECT_EQ(store.project().referenceClipID(), take2.id);
    EXPECT_EQ(guidePicker->currentIndex(), 2);
}

TEST_F(ClipsListTest, TheGuidePickerShowsNoEntryForAGuideThatNamesNoTake) {
    auto project = projectWith({guide, take2});
    // The guide's clip is given a new id, so the project's reference still holds the old id, which
    // no longer names any take.
    project.updateClip(guide.id, [](models::StackClip& clip) { clip.id = crypto::Uuid::random(); });
    ASSERT_EQ(project.referenceClipID(), guide.id);
    store.setProject(project);
    // With no matching entry the picker selects nothing (index −1, empty text) rather than showing
    // "None".
    EXPECT_EQ(picker()->currentIndex(), -1);
    EXPECT_EQ(picker()->currentText(), "");
    EXPECT_EQ(picker()->count(), 3) << "None and both takes still to choose from";

    // A project that has no guide at all does show "None".
    store.setProject(projectWith({guide, take2}, false));
    EXPECT_EQ(picker()->currentText(), "None");
}

TEST_F(ClipsListTest, AddVideosOpensTheChooser) {
    store.setProject(projectWith({guide}));
    click(child<QPushButton>("clips-add-videos"));
    // The click records one request to open the file chooser in the harness's panels.
    EXPECT_EQ(harness.panels.openRequests.size(), 1u);
}

}  // namespace
}  // namespace dz::views
