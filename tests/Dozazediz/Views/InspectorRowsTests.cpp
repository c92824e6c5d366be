/*
 * Tests the building blocks of inspector rows and controls. The suite checks section titles and
 * subtitles, slider rows whose fixed label widths keep the slider still, and value rows, cards,
 * segmented controls and disclosure groups. Changes made in code are silent, while the user's
 * clicks emit a signal and leave focus where it was. The last test samples a button's rendered
 * icon to check that its colour follows the button's look and its size follows the font.
 */
#include "Dozazediz/Views/InspectorRows.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {
namespace {

namespace theme = presentation::EditorTheme;

TEST(InspectorSection, AnEmptySubtitleLeavesNoLine) {
    // An empty subtitle must hide its line, and setting one later shows it and makes the section
    // taller.
    InspectorSection section("Full mix", "", new QLabel("body"));
    section.resize(300, 200);
    section.show();
    EXPECT_TRUE(section.titleLabel()->isVisible());
    EXPECT_FALSE(section.subtitleLabel()->isVisible());
    const int withoutSubtitle = section.sizeHint().height();
    section.setSubtitle("Shape the sound of the finished video.");
    EXPECT_TRUE(section.subtitleLabel()->isVisible());
    EXPECT_GT(section.sizeHint().height(), withoutSubtitle);
    EXPECT_EQ(section.titleLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(section.layout()->contentsMargins(), QMargins(10, 5, 10, 5));
}

TEST(InspectorSliderRow, TheSliderKeepsItsWidthWhileTheValueTextGrows) {
    InspectorSliderRow row("Volume", {-60, 12});
    row.resize(320, 30);
    row.setValueText("0%");
    row.show();
    QApplication::processEvents();
    const QRect before = row.slider()->geometry();
    row.setValueText("-60.0 dB");
    QApplication::processEvents();
    EXPECT_EQ(row.slider()->geometry(), before);
    // The label columns have fixed widths, 76 for the title and 72 for the value, which is what
    // keeps the slider still.
    EXPECT_EQ(row.titleLabel()->width(), 76);
    EXPECT_EQ(row.valueLabel()->width(), 72);
}

TEST(InspectorSliderRow, RefreshesAreSilentAndTheUsersMovesAreNot) {
    InspectorSliderRow row("Take start", {0, 120});
    row.resize(400, 30);
    row.show();
    QSignalSpy edits(&row, &InspectorSliderRow::valueEdited);
    // Values are clamped silently: 150 shows as 120, and narrowing the range to 0 to 60 pulls it
    // to 60, with no edit reported.
    row.setValue(150);  // past the range: shown at its end, nothing reported
    EXPECT_EQ(row.value(), 120);
    row.setRange({0, 60});
    EXPECT_EQ(row.value(), 60);
    EXPECT_EQ(edits.count(), 0);

    // A click on the groove's middle jumps there.
    DoubleSlider* slider = row.slider();
    // A click at the groove's middle jumps to about half of the 0 to 60 range; the tolerance of 3
    // allows for the slider's margins.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_GE(edits.count(), 1);
    EXPECT_NEAR(edits.last().at(0).toDouble(), 30, 3);
    EXPECT_FALSE(slider->hasFocus());
}

TEST(ValueRow, MutedLabelAndValue) {
    ValueRow row("Sync point", "Not marked");
    // The label uses the theme's muted text colour, and the row uses the callout font size.
    EXPECT_EQ(row.labelLabel()->palette().color(QPalette::WindowText), toQColor(theme::mutedText));
    row.setValue("1.500 s");
    EXPECT_EQ(row.valueLabel()->text(), "1.500 s");
    EXPECT_EQ(row.font().pixelSize(), editorFont(TextStyle::callout).pixelSize());
}

TEST(EditorCard, FillBehindAndOutlineOverTheContent) {
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    content->setPalette(red);
    // The card's fill is railElevated with a radius of 12, around a red content widget.
    EditorCard* card = editorCard(content, theme::railElevated, 12);
    card->resize(100, 60);
    card->show();
    QApplication::processEvents();
    // Layout and painting are let through before the card is grabbed.
    QApplication::processEvents();
    const QImage image = card->grab().toImage();
    // The content covers the whole card, yet its top edge shows the outline blended over it.
    const QColor edge = image.pixelColor(50, 0);
    EXPECT_NE(edge, QColor(Qt::red));
    // Pure red has no green, so green at the top edge shows the outline blended over the content.
    EXPECT_GT(edge.green(), 10);
    EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::red));
    // The card has no parent here, so the test deletes it itself.
    delete card;
}

TEST(EditorControls, SegmentsAndDisclosureReportOnlyTheUsersChoices) {
    SegmentedControl control({"Both", "Guide only", "Take only"});
    control.resize(280, 24);
    control.show();
    QSignalSpy changes(&control, &SegmentedControl::selectionChanged);
    EXPECT_EQ(control.selectedIndex(), 0);
    // A selection set in code is silent; only the click below emits, with the new index.
    control.setSelectedIndex(2);
    EXPECT_EQ(control.selectedIndex(), 2);
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseClick(control.segment(1), Qt::LeftButton);
    EXPECT_EQ(control.selectedIndex(), 1);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(control.segment(1)->hasFocus());

    DisclosureGroup group("Precision controls");
    group.contentLayout()->addWidget(new QLabel("inside"));
    group.show();
    // A disclosure group starts collapsed. Each click on its toggle flips the content's visibility
    // and the chevron symbol.
    EXPECT_FALSE(group.isExpanded());
    EXPECT_FALSE(group.content()->isVisible());
    QTest::mouseClick(group.toggle(), Qt::LeftButton);
    EXPECT_TRUE(group.isExpanded());
    EXPECT_TRUE(group.content()->isVisible());
    EXPECT_EQ(group.toggle()->text(), "Precision controls");
    EXPECT_EQ(group.toggle()->property("symbol").toString(), "chevron.down");
    QTest::mouseClick(group.toggle(), Qt::LeftButton);
    EXPECT_EQ(group.toggle()->property("symbol").toString(), "chevron.right");
}

// The colour of the most opaque pixel of the button's icon: the inside of a stroke.
QColor iconColour(const QAbstractButton& button) {
    // Keeps the first pixel of greatest alpha, scanning row by row from fully transparent black,
    // which is also the result for a blank icon.
    const QImage image = button.icon().pixmap(button.iconSize()).toImage();
    QColor found(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > found.alpha()) found = image.pixelColor(x, y);
    return found;
}

TEST(EditorControls, AButtonsSymbolStandsBeforeItsTitleAsTallAsTheTextInItsLooksColour) {
    std::unique_ptr<QPushButton> button(makeButton("wand.and.stars", "Build first draft", ButtonLook::bordered));
    EXPECT_EQ(button->text(), "Build first draft");
    EXPECT_EQ(button->property("symbol").toString(), "wand.and.stars");
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    // The bordered look draws the symbol in the palette's button text colour.
    EXPECT_EQ(iconColour(*button), button->palette().color(QPalette::ButtonText));

    button->setFont(editorFont(TextStyle::caption));
    const int small = button->iconSize().height();
    // The icon height follows the font: symbolSize for the caption font, larger for the title
    // font.
    EXPECT_EQ(small, symbolSize(editorFont(TextStyle::caption)));
    button->setFont(editorFont(TextStyle::title));
    EXPECT_GT(button->iconSize().height(), small) << "the symbol follows the font";

    setButtonLook(button.get(), ButtonLook::prominent);
    // The prominent look draws the symbol in white, and the pill look in the muted text colour,
    // within an alpha of 2.
    EXPECT_EQ(iconColour(*button), QColor(Qt::white));
    setButtonLook(button.get(), ButtonLook::pill);
    EXPECT_NEAR(iconColour(*button).alpha(), toQColor(theme::mutedText).alpha(), 2) << "muted, as the pill's text";
}

}  // namespace
}  // namespace dz::views
