// The editor window at its smallest size (1180 x 760) as a user lays it out: nothing in a
// pane is cut off at its edge, the panes keep the widths they are given, and texts take
// the room there is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <string>

#include "Dozazediz/Presentation/MainWindowPresentation.h"
#include "Dozazediz/Views/CanvasPreviewView.h"
#include "Dozazediz/Views/ClipInspectorView.h"
#include "Dozazediz/Views/ClipRowFixture.h"
#include "Dozazediz/Views/ClipSyncTab.h"
#include "Dozazediz/Views/ClipsListView.h"
#include "Dozazediz/Views/ContentView.h"
#include "Dozazediz/Views/ContentViewFixture.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/InspectorView.h"
#include "Dozazediz/Views/PreviewTransportView.h"
#include "Dozazediz/Views/ProjectHeaderView.h"
#include "Dozazediz/Views/StoreViewFixture.h"
#include "Dozazediz/Views/SyncModeLanes.h"
#include "Dozazediz/Views/SyncModeView.h"

namespace dz::views {
namespace {

namespace frame = presentation::MainWindowPresentation;
using testing::at;
using testing::projectWith;
using testing::takeAt;

constexpr QSize kMinimumWindow{1180, 760};
const std::string kLongName = "07 Rehearsal room take number 6 with a very long descriptive name.mov";

struct WindowLayout : testing::ContentWindowTest {
    void showWindow() {
        ContentWindowTest::showWindow(kMinimumWindow);
        settleLayout();
    }
    static void settleLayout() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    int railWidth() const { return view->panes()->sizes().value(0); }
    // Where `widget`'s right edge lies within `area`.
    static int rightEdgeIn(const QWidget* widget, const QWidget* area) {
        return widget->mapTo(area, QPoint(widget->width(), 0)).x();
    }
    // The shown widgets under `root` whose right edge passes `area`'s width.
    static std::vector<std::string> cutOffIn(const QWidget* root, const QWidget* area) {
        std::vector<std::string> cut;
        for (const QWidget* child : root->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(area) || child->width() == 0) continue;
            if (rightEdgeIn(child, area) > area->width())
                cut.push_back(child->metaObject()->className() + (" " + child->objectName().toStdString()) + " \"" +
                              (qobject_cast<const QAbstractButton*>(child)
                                   ? qobject_cast<const QAbstractButton*>(child)->text().toStdString()
                                   : (qobject_cast<const QLabel*>(child) ? qobject_cast<const QLabel*>(child)->text().toStdString()
                                                                        : std::string())) +
                              "\" ends at " + std::to_string(rightEdgeIn(child, area)) + " of " +
                              std::to_string(area->width()));
        }
        return cut;
    }
};

TEST_F(WindowLayout, TheSyncTabWithFineTimingOpenFitsTheInspectorColumn) {
    // Everything the tab can show: a long name, an audio match to review, a slate.
    auto guide = takeAt("Guide", 30);
    auto take = takeAt(kLongName, 30);
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = timemap::ExternalSyncDecision::review;
    take.externalSyncEvidence = evidence;
    take.slateSuggestion = models::SlateSyncSuggestion::make(at(3), 0.125, 1);
    store.setProject(projectWith({guide, take}));
    showWindow();
    store.setSelectedClipID(take.id);
    settleLayout();
    ClipInspectorView* inspector = view->inspector()->clipInspector();
    ASSERT_NE(inspector, nullptr);
    ClipSyncTab* tab = inspector->syncTab();
    ASSERT_TRUE(tab->isVisible());
    QTest::mouseClick(tab->fineTiming()->toggle(), Qt::LeftButton, {}, QPoint(8, 5));
    ASSERT_TRUE(tab->fineTiming()->isExpanded());

    auto* scroll = view->inspector()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // As the window opens, and with the column dragged to its narrowest.
    for (const int column : {view->panes()->sizes().value(2), frame::kInspectorWidth.minimum}) {
        SCOPED_TRACE(column);
        QList<int> sizes = view->panes()->sizes();
        sizes[1] += sizes[2] - column;
        sizes[2] = column;
        view->panes()->setSizes(sizes);
        settleLayout();
        ASSERT_EQ(view->inspector()->width(), column);
        // Nothing needs sideways scrolling: the content is no wider than the column shows.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(cutOffIn(inspector, scroll->viewport()), std::vector<std::string>{});
        // The take's name: two whole lines, the second shortened, none cut through.
        QLabel* name = inspector->nameLabel();
        const QStringList lines = name->text().split('\n');
        EXPECT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << name->text().toStdString();
        EXPECT_GE(name->height(), 2 * name->fontMetrics().lineSpacing());
        for (const QString& line : lines) EXPECT_LE(name->fontMetrics().horizontalAdvance(line), name->width());
        // The buttons that were cut off before are whole, on the rows they wrapped onto.
        for (const char* name : {"sync-nudge-plus-5000ms", "sync-nudge-plus-100ms", "sync-loop-marker-help",
                                 "sync-align-to-guide", "sync-quick-fine-tune-later-100ms"}) {
            auto* button = find<QPushButton>(name);
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        }
    }
}

TEST_F(WindowLayout, OpeningPrecisionControlsKeepsTheRailsWidthAndEveryButtonInSight) {
    store.setProject(projectWith({takeAt("Guide", 30), takeAt(kLongName, 30), takeAt("Tenor", 30)}));
    showWindow();
    const int rail = railWidth();
    EXPECT_EQ(rail, frame::kClipsListWidth.ideal);
    store.openSyncMode(store.project().clips()[1].id);
    settleLayout();
    SyncModeView* syncMode = view->syncMode();
    ASSERT_NE(syncMode, nullptr);
    auto* precision = syncMode->findChild<DisclosureGroup*>();
    ASSERT_NE(precision, nullptr);
    QTest::mouseClick(precision->toggle(), Qt::LeftButton, {}, QPoint(8, 5));
    settleLayout();
    ASSERT_TRUE(precision->isExpanded());

    EXPECT_EQ(railWidth(), rail);
    EXPECT_GE(view->clipsList()->width(), frame::kClipsListWidth.minimum);
    EXPECT_EQ(view->width(), kMinimumWindow.width()) << "the window itself did not have to grow";
    EXPECT_EQ(cutOffIn(syncMode, syncMode), std::vector<std::string>{});
    EXPECT_EQ(view->height(), kMinimumWindow.height()) << "nor in height";
    // The take lane is never hidden under the controls: where the height runs short the
    // lanes scroll, and the whole lane can be brought into view.
    auto* workbench = syncMode->findChild<QScrollArea*>("sync-mode-workbench");
    ASSERT_NE(workbench, nullptr);
    workbench->ensureWidgetVisible(syncMode->takeLane(), 0, 0);
    settleLayout();
    const QRect lane(syncMode->takeLane()->mapTo(workbench->viewport(), QPoint(0, 0)), syncMode->takeLane()->size());
    EXPECT_TRUE(workbench->viewport()->rect().contains(lane))
        << lane.top() << ".." << lane.bottom() << " of " << workbench->viewport()->height();
    QPushButton* centre = syncMode->button("Center on Sync Line");
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->isVisible());
    EXPECT_GE(centre->width(), centre->sizeHint().width());
    // The rail's rows keep their buttons too.
    for (const auto& clip : store.project().clips()) {
        ClipRowView* row = view->clipsList()->row(clip.id);
        EXPECT_LE(rightEdgeIn(row->hearOnlyButton(), view->clipsList()), view->clipsList()->width()) << clip.name;
    }
}

TEST_F(WindowLayout, AVeryLongTakeNameInSyncModeOrAsTheGuideWidensNothing) {
    const std::string name = std::string(180, 'x') + ".mov";
    store.setProject(projectWith({takeAt("Guide", 30), takeAt(name, 30)}));
    showWindow();
    store.openSyncMode(store.project().clips()[1].id);
    settleLayout();
    SyncModeView* syncMode = view->syncMode();
    ASSERT_NE(syncMode, nullptr);
    EXPECT_EQ(view->width(), kMinimumWindow.width()) << "the window itself did not have to grow";
    EXPECT_EQ(railWidth(), frame::kClipsListWidth.ideal);
    EXPECT_EQ(cutOffIn(syncMode, syncMode), std::vector<std::string>{});
    const QString shown = syncMode->takeNameLabel()->text();
    EXPECT_TRUE(shown.startsWith("xxx") && shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(syncMode->button("Done")->isVisible());

    // As the guide, named in the header's chip and the guide picker, it widens nothing either.
    store.setSyncModeClipID(std::nullopt);
    store.setProject(projectWith({takeAt(name, 30), takeAt("Alto", 30)}));
    settleLayout();
    EXPECT_EQ(view->width(), kMinimumWindow.width());
    EXPECT_EQ(railWidth(), frame::kClipsListWidth.ideal);
}

TEST_F(WindowLayout, TheTransportHintShowsWholeBesideTheNarrowCanvas) {
    store.setProject(projectWith({takeAt("Guide", 30), takeAt("Alto", 30)}));
    showWindow();
    ASSERT_FALSE(store.selectedClipID());
    auto* hint = find<QLabel>("transport-hint");
    ASSERT_TRUE(hint->isVisible());
    PreviewTransportView* bar = view->canvasPreview()->transport();
    EXPECT_LE(rightEdgeIn(hint, bar), bar->width() - 10);
    // However narrow the bar, the whole text is drawn: on as many lines as it needs.
    const QRect needed = hint->fontMetrics().boundingRect(QRect(0, 0, hint->width(), 1000),
                                                          Qt::TextWordWrap | Qt::AlignRight, hint->text());
    EXPECT_LE(needed.width(), hint->width());
    EXPECT_LE(needed.height(), hint->height());
}

TEST_F(WindowLayout, TheHeaderSubtitleTakesTheFreeRoomBesideIt) {
    // A guide alone: the longest subtitle the header shows.
    store.setProject(projectWith({takeAt("Guide", 30)}));
    showWindow();
    auto* subtitle = find<ElidedLabel>("header-subtitle");
    const QString full = subtitle->fullText();
    ASSERT_GT(full.size(), 30);
    EXPECT_EQ(subtitle->text(), full);
    EXPECT_GE(subtitle->width(), subtitle->fontMetrics().horizontalAdvance(full));
}

TEST_F(WindowLayout, TheCanvasStaysCentredWhenTheInspectorComesAndWhenADividerMoves) {
    // A fresh window with nothing open, then a project opened into it.
    showWindow();
    CanvasPreviewView* preview = view->canvasPreview();
    const auto expectCentred = [&](const char* when) {
        SCOPED_TRACE(when);
        settleLayout();
        const QWidget* stage = preview->canvas();
        ASSERT_GT(stage->width(), 0);
        EXPECT_LE(std::abs(stage->x() - (preview->width() - stage->width()) / 2), 1)
            << stage->x() << " + " << stage->width() << " in " << preview->width();
        if (view->inspector()->isVisible()) {
            EXPECT_LE(stage->mapTo(view, QPoint(stage->width(), 0)).x(), view->inspector()->x());
        }
    };
    expectCentred("with nothing open");
    store.setProject(projectWith({takeAt("Guide", 30), takeAt("Alto", 30)}));
    expectCentred("after opening a project");
    QList<int> sizes = view->panes()->sizes();
    sizes[1] -= 30;
    sizes[2] += 30;
    view->panes()->setSizes(sizes);
    expectCentred("after moving the inspector's divider");
}

TEST_F(WindowLayout, InSyncModeTheStatusBarMovesNoButtonAndThePrecisionControlsHideNoLane) {
    store.setProject(projectWith({takeAt("Guide", 30), takeAt("Alto", 30)}));
    showWindow();
    store.openSyncMode(store.project().clips()[1].id);
    settleLayout();
    SyncModeView* syncMode = view->syncMode();
    ASSERT_NE(syncMode, nullptr);
    auto* precision = syncMode->findChild<DisclosureGroup*>();
    ASSERT_NE(precision, nullptr);
    QTest::mouseClick(precision->toggle(), Qt::LeftButton, {}, QPoint(8, 5));
    settleLayout();
    ASSERT_TRUE(precision->isExpanded());

    const auto placeOf = [&](const char* title) { return syncMode->button(title)->mapTo(view, QPoint(0, 0)); };
    const QPoint earlier = placeOf("Earlier 40 ms");
    const QPoint centre = placeOf("Center on Sync Line");
    auto* workbench = syncMode->findChild<QScrollArea*>("sync-mode-workbench");
    ASSERT_NE(workbench, nullptr);
    for (const char* message : {"Could not read the take's audio.", "Closed Sync Mode.", "Analyzing the take..."}) {
        SCOPED_TRACE(message);
        store.setStatusMessage(message);
        settleLayout();
        EXPECT_EQ(placeOf("Earlier 40 ms"), earlier);
        EXPECT_EQ(placeOf("Center on Sync Line"), centre);
        // The whole take lane shows without scrolling, with the bar shown or not.
        const QRect lane(syncMode->takeLane()->mapTo(workbench->viewport(), QPoint(0, 0)), syncMode->takeLane()->size());
        EXPECT_TRUE(workbench->viewport()->rect().contains(lane))
            << lane.top() << ".." << lane.bottom() << " of " << workbench->viewport()->height();
    }
    EXPECT_EQ(view->height(), kMinimumWindow.height());
}

TEST_F(WindowLayout, EightTakeRowsReadWholeAndTheRailScrollsAndWidensWithTheWindow) {
    // Six takes as a performance leaves them, each with its state and its start, one muted.
    std::vector<models::StackClip> clips{takeAt("guide.mov", 30)};
    const char* names[] = {"bass-late-7.mov", "alto-2.mov", "tenor-take.mov", "drums-room.mov",
                           "keys-left.mov",   "violin-3.mov", "cello-12.mov"};
    double start = 0.5;
    for (const char* name : names) {
        clips.push_back(takeAt(name, 30, start));
        start += 4.333;
    }
    clips.back().timelineStart = models::CodableCMTime(media::MediaTime::fromSeconds(22.165, models::kEditingTimescale));
    clips[1].audioSettings.mute = true;
    store.setProject(projectWith(clips));
    showWindow();
    ASSERT_EQ(railWidth(), frame::kClipsListWidth.ideal);
    auto* list = view->clipsList()->findChild<QScrollArea*>("clips-list");
    ASSERT_NE(list, nullptr);
    const QString ellipsis(QChar(0x2026));
    for (const auto& clip : store.project().clips()) {
        SCOPED_TRACE(clip.name);
        ClipRowView* row = view->clipsList()->row(clip.id);
        auto* name = row->findChild<ElidedLabel*>("clip-row-name");
        EXPECT_EQ(name->text(), name->fullText());
        for (CapsuleLabel* badge : row->badges()) {
            EXPECT_EQ(testing::badgeCutOff(badge, row, list), "");
            EXPECT_EQ(badge->shownText(), badge->text());
        }
        auto* timing = row->findChild<ElidedLabel*>("clip-row-timing");
        EXPECT_EQ(timing->text(), timing->fullText());
        EXPECT_LE(rightEdgeIn(row->hearOnlyButton(), list->viewport()), list->viewport()->width());
    }
    EXPECT_EQ(view->clipsList()->row(clips.back().id)->findChild<ElidedLabel*>("clip-row-timing")->text(),
              "Start +22.165s");
    // The rows are taller than the list: it scrolls, shows that it does, and the last row
    // can be brought into view whole.
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    ClipRowView* last = view->clipsList()->row(clips.back().id);
    list->ensureWidgetVisible(last, 0, 0);
    settleLayout();
    const QRect lastRow(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(list->viewport()->rect().contains(lastRow)) << lastRow.top() << ".." << lastRow.bottom();

    // A wider window widens the rail, up to its widest; back at the smallest it is as it was.
    view->resize(kMinimumWindow.width() + 120, kMinimumWindow.height());
    settleLayout();
    EXPECT_GT(railWidth(), frame::kClipsListWidth.ideal);
    view->resize(kMinimumWindow.width() + 800, kMinimumWindow.height());
    settleLayout();
    EXPECT_EQ(railWidth(), frame::kClipsListWidth.maximum);
    view->resize(kMinimumWindow);
    settleLayout();
    EXPECT_EQ(railWidth(), frame::kClipsListWidth.ideal);
}

TEST_F(WindowLayout, EachTakeRowShowsItsNameAndItsBadgesWholeAtTheDefaultAndTheSmallestWindow) {
    // Takes as the demo and a user's own recordings name them, one an audio match to review
    // and one muted: the badges go under the short names and the row grows to hold them.
    auto noise = takeAt("noise.mov", 12);
    timemap::ExternalSyncEvidence evidence;
    evidence.decision = timemap::ExternalSyncDecision::review;
    noise.externalSyncEvidence = evidence;
    auto harmony = takeAt("02 Harmony.mov", 12);
    harmony.audioSettings.mute = true;
    store.setProject(projectWith({takeAt("01 Guide.mov", 12), takeAt("tone.mov", 12), noise, harmony}));
    for (const QSize size : {QSize(1180, 812), kMinimumWindow}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ContentWindowTest::showWindow(size);
        settleLayout();
        auto* list = view->clipsList()->findChild<QScrollArea*>("clips-list");
        ASSERT_NE(list, nullptr);
        for (const auto& clip : store.project().clips()) {
            SCOPED_TRACE(clip.name);
            ClipRowView* row = view->clipsList()->row(clip.id);
            auto* name = row->findChild<ElidedLabel*>("clip-row-name");
            EXPECT_EQ(name->text(), name->fullText());
            ASSERT_FALSE(row->badges().empty());
            for (CapsuleLabel* badge : row->badges()) {
                EXPECT_EQ(testing::badgeCutOff(badge, row, list), "");
                EXPECT_EQ(badge->shownText(), badge->text());
                // Under the name or beside it, never over it.
                EXPECT_FALSE(QRect(badge->mapTo(row, QPoint(0, 0)), badge->size())
                                 .intersects(QRect(name->mapTo(row, QPoint(0, 0)), name->size())));
            }
            auto* timing = row->findChild<ElidedLabel*>("clip-row-timing");
            EXPECT_EQ(timing->text(), timing->fullText());
            EXPECT_LE(timing->mapTo(row, QPoint(0, timing->height())).y(), row->height() - 9);
        }
    }
}

}  // namespace
}  // namespace dz::views
