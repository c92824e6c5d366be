/*
 * Tests three inspector widgets. The tab picker can be found by its object name, offers three
 * segments and signals tabChosen only for the user's clicks. The offset view builds one marker per
 * take, labelled with its start and with the selected take flagged. The empty-selection view shows
 * its fixed help text.
 */
#include "Dozazediz/Views/InspectorPanels.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include "Platform/MediaTime/MediaTime.h"

namespace dz::views {
namespace {

TEST(InspectorTabPicker, FoundByItsIdentifierAndReportsTheUsersChoice) {
    QWidget window;
    auto* picker = new InspectorTabPicker(&window);
    window.show();
    auto* found = window.findChild<InspectorTabPicker*>("inspector-tab-picker");
    ASSERT_EQ(found, picker);
    EXPECT_EQ(picker->accessibleName(), "Adjust");
    EXPECT_EQ(picker->control()->count(), 3);
    EXPECT_TRUE(picker->control()->segment(2)->text().endsWith("Audio"));

    // Spies on tabChosen: a selection set in code must not emit it, and a click must emit it once.
    QSignalSpy chosen(picker, &InspectorTabPicker::tabChosen);
    picker->setSelection(presentation::InspectorTab::video);
    EXPECT_EQ(picker->selection(), presentation::InspectorTab::video);
    EXPECT_EQ(chosen.count(), 0);
    QTest::mouseClick(picker->control()->segment(2), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    // The tab travels as a QVariant and is read back as an InspectorTab.
    EXPECT_EQ(chosen.at(0).at(0).value<presentation::InspectorTab>(), presentation::InspectorTab::audio);
}

TEST(OffsetRelationshipView, MarksEveryTakeAndTheSelectedOne) {
    std::vector<models::StackClip> clips;
    // Three one-second takes start before, at and after zero; the third is the selected one.
    for (double start : {-1.2, 0.0, 2.5}) {
        models::StackClip::Parameters p;
        p.duration = media::MediaTime::make(60000, 60000);
        p.timelineStart = media::MediaTime::fromSeconds(start, 60000);
        clips.push_back(models::StackClip::make(std::move(p)));
    }
    OffsetRelationshipView view;
    view.resize(300, 90);
    view.setClips(clips, clips[2].id);
    view.show();
    const auto& p = view.presentation();
    ASSERT_EQ(p.markers.size(), 3u);
    EXPECT_TRUE(p.markers[2].isSelected);
    // Labels carry three decimals and keep the minus sign of a take that starts early.
    EXPECT_EQ(p.markers[0].label, "-1.200s");
    EXPECT_EQ(view.strip()->height(), 58);
    // A non-null grab shows the view paints at this size.
    EXPECT_FALSE(view.grab().isNull());
}

TEST(NoSelectionView, HelpCard) {
    NoSelectionView view;
    EXPECT_EQ(view.titleLabel()->text(), "Select a Take");
    EXPECT_EQ(view.subtitleLabel()->text(), "Choose a take from the left rail or click one on the canvas.");
    // The content is a QLabel here, so the static cast holds.
    EXPECT_EQ(static_cast<QLabel*>(view.content())->text(),
              "Then use this panel to mark sync cues, adjust layout, balance sound, and fine-tune timing.");
}

}  // namespace
}  // namespace dz::views
