/*
 * Builds the guided first-export strip: a rounded band holding one row, which is rebuilt whenever
 * setInputs receives a changed presentation, export-disabled flag or draft title. The row is
 * either a layout-choice row with a layout menu, or a step row. A step row has the step's symbol
 * and caption, an optional Stack menu, and either the presentation's action buttons or a
 * post-export set of buttons with a More menu. Every button and menu entry forwards to a Handlers
 * callback, which is checked for being set at the moment of the click. The file also defines the
 * Stack layout menu button and the demo-project banner.
 */
#include "Dozazediz/Views/GuidedFirstExportStripView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Dozazediz/Presentation/AppCommandPresentation.h"
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace strip = presentation::GuidedFirstExportStrip;
using Action = presentation::GuidedFirstExportAction;

// Gives each action a fixed object name; a value outside the listed cases yields an empty string.
QString guidedActionID(presentation::GuidedFirstExportAction action) {
    switch (action) {
    case Action::tryDemo: return "guided-try-demo";
    case Action::importVideos: return "guided-import-videos";
    case Action::recordTake: return "guided-record-take";
    case Action::chooseGuide: return "guided-choose-guide";
    case Action::syncNextTake: return "guided-sync-next-take";
    case Action::exportMP4: return "guided-export-mp4";
    case Action::revealMP4: return "guided-reveal-mp4";
    }
    return {};
}

namespace {

// The caption over its one-line explanation.
QWidget* captionBlock(const std::string& caption, const std::string& helper, QWidget* parent,
                      const QString& captionID, const QString& helperID) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title = makeLabel(caption, editorFont(TextStyle::caption, QFont::DemiBold), theme::primaryText);
    title->setObjectName(captionID);
    column->addWidget(title);
    // The helper line is cut off with an ellipsis at its right end rather than wrapped, and never
    // shrinks below 120 pixels, so the caption block keeps a readable width.
    auto* detail = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption2), theme::mutedText, block);
    detail->setObjectName(helperID);
    detail->setFullText(toQString(helper));
    detail->setMinimumWidth(120);
    column->addWidget(detail);
    return block;
}

}  // namespace

StackLayoutMenu::StackLayoutMenu(const QString& title, const QString& accessibilityLabel,
                                 std::function<void(models::LayoutPreset)> applyPreset,
                                 std::function<void()> draftAction, std::optional<std::string> draftActionTitle,
                                 QWidget* parent)
    : QPushButton(title, parent) {
    takeNoFocusOnClick(this);
    setButtonLook(this, ButtonLook::bordered);
    setButtonSymbol(this, "square.grid.2x2");
    setAccessibleName(accessibilityLabel);
    setToolTip(accessibilityLabel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The menu is parented to the button, so it is deleted along with it.
    auto* menu = new QMenu(this);
    // Adds one entry per preset control, in the order the presentation lists them. Each entry
    // captures its own preset by value, and applyPreset is checked only when the entry is clicked.
    for (const auto& control : presentation::LayoutPresetPresentation::controls) {
        QAction* entry = menu->addAction(toQString(control.title));
        showSymbol(entry, control.systemImage, toQColor(theme::primaryText));
        entry->setObjectName(toQString(presentation::LayoutPresetPresentation::accessibilityID(control)));
        connect(entry, &QAction::triggered, this, [applyPreset, preset = control.preset] {
            if (applyPreset) applyPreset(preset);
        });
    }
    // The draft entry appears only when both a callback and a title are given, which is why the
    // lambda below calls draftAction without testing it. The layout-choice row passes neither, so
    // its menu holds presets alone.
    if (draftAction && draftActionTitle) {
        menu->addSeparator();
        QAction* draft = menu->addAction(toQString(*draftActionTitle));
        showSymbol(draft, "wand.and.stars", toQColor(theme::primaryText));
        draft->setObjectName("stack-draft-action");
        draft->setToolTip(toQString(*draftActionTitle));
        connect(draft, &QAction::triggered, this, [draftAction] { draftAction(); });
    }
    // With a menu set, clicking the button opens the menu.
    setMenu(menu);
}

GuidedFirstExportStripView::GuidedFirstExportStripView(Handlers handlers, QWidget* parent)
    : QWidget(parent), handlers_(std::move(handlers)) {
    setObjectName("guided-strip");
    auto* outer = new QVBoxLayout(this);
    // Outer margins 12 x 10, inner 12 x 9.
    outer->setContentsMargins(12 + 12, 10 + 9, 12 + 12, 10 + 9);
    outer->setSpacing(9);
    // Fixed vertically: the strip is as tall as its row and never stretches.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GuidedFirstExportStripView::setInputs(const presentation::GuidedFirstExportPresentation& presentation,
                                           bool exportDisabled, const std::string& draftActionTitle) {
    // Unchanged inputs return early, so repeated calls do not tear down and rebuild the row, along
    // with any menu open in it.
    if (presentation_ == presentation && exportDisabled_ == exportDisabled && draftActionTitle_ == draftActionTitle)
        return;
    presentation_ = presentation;
    exportDisabled_ = exportDisabled;
    draftActionTitle_ = draftActionTitle;
    rebuild();
}

void GuidedFirstExportStripView::rebuild() {
    // The old row may hold the button whose click led here: it goes once the click is over.
    if (content_) {
        // The old row is hidden and taken out of the layout at once, so it neither shows nor takes
        // space before the deferred deletion runs.
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    // setInputs has set presentation_ before this runs, and showsLayoutChoices picks which kind of
    // row to build.
    content_ = presentation_->showsLayoutChoices ? buildLayoutChoiceRow() : buildStepRow();
    layout()->addWidget(content_);
}

QWidget* GuidedFirstExportStripView::buildLayoutChoiceRow() {
    auto* row = new QWidget(this);
    row->setObjectName("layout-choice-row");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 7, 12, 7);
    h->setSpacing(8);
    h->addWidget(makeSymbolLabel("square.grid.2x2", toQColor(theme::accent), 15, row));
    h->addWidget(captionBlock("Arrange", "Drag takes into place", row, "layout-choice-title", "layout-choice-detail"));
    h->addStretch(1);
    // No draft callback and no title are passed, so this menu offers presets only.
    auto* menu = new StackLayoutMenu("Change layout", "Change canvas layout", handlers_.applyPreset, {}, std::nullopt, row);
    menu->setObjectName("change-layout-menu");
    h->addWidget(menu);
    return row;
}

QWidget* GuidedFirstExportStripView::buildStepRow() {
    const auto& p = *presentation_;
    auto* row = new QWidget(this);
    row->setObjectName("guided-step-row");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    const auto caption = strip::stepCaption(p.state);
    auto* symbol = makeSymbolLabel(caption.systemImage, toQColor(theme::accent), 17, row);
    symbol->setObjectName("guided-step-symbol");
    h->addWidget(symbol);
    // A stretch of 1 lets the caption block take the spare width, which pushes the menu and
    // buttons to the right end.
    h->addWidget(captionBlock(caption.title, p.helperText, row, "guided-step-caption", "guided-helper"), 1);
    h->addSpacing(8);
    if (p.allowsLayoutChanges) {
        auto* menu = new StackLayoutMenu("Stack", "Stack actions", handlers_.applyPreset, handlers_.buildDraft,
                                         draftActionTitle_, row);
        menu->setObjectName("stack-layout-menu");
        h->addWidget(menu);
    }
    // After export, the post-export set replaces the step's action buttons rather than joining
    // them.
    if (p.showsPostExportActions) {
        h->addWidget(buildPostExportActions());
    } else {
        for (const auto& button : strip::actionButtons(p)) h->addWidget(actionButton(button.action, button.prominent));
    }
    return row;
}

QPushButton* GuidedFirstExportStripView::actionButton(presentation::GuidedFirstExportAction action, bool prominent) {
    const auto label = strip::actionLabel(action);
    auto* button = makeButton(label.systemImage, toQString(label.title),
                              prominent ? ButtonLook::prominent : ButtonLook::bordered);
    button->setObjectName(guidedActionID(action));
    button->setFont(editorFont(TextStyle::caption));
    const QString title = toQString(presentation::GuidedFirstExportPresentation::actionTitle(action));
    button->setAccessibleName(title);
    button->setToolTip(title);
    // The enabled state comes from the presentation's rule for this action given exportDisabled_,
    // and it stays fixed until the next rebuild.
    button->setEnabled(strip::isActionEnabled(action, exportDisabled_));
    // The lambda reads handlers_ through this at click time. The button is a descendant of the
    // strip, so the strip outlives it.
    connect(button, &QPushButton::clicked, this, [this, action] {
        if (handlers_.performAction) handlers_.performAction(action);
    });
    return button;
}

QWidget* GuidedFirstExportStripView::buildPostExportActions() {
    // Created without a parent; addWidget in buildStepRow reparents it into the row.
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);

    auto* show = makeButton("folder", "Show", ButtonLook::prominent, box);
    show->setObjectName("export-show");
    show->setAccessibleName("Show in Finder");
    show->setToolTip("Show in Finder");
    connect(show, &QPushButton::clicked, this, [this] {
        if (handlers_.performAction) handlers_.performAction(Action::revealMP4);
    });
    h->addWidget(show);

    auto* caption = makeButton("doc.on.clipboard", "Caption", ButtonLook::bordered, box);
    caption->setObjectName("export-caption");
    caption->setAccessibleName(presentation::GuidedFirstExportPresentation::copyCaptionTitle);
    caption->setToolTip("Copy a caption for TikTok, Reels, or Shorts");
    connect(caption, &QPushButton::clicked, this, [this] {
        if (handlers_.copyCaption) handlers_.copyCaption();
    });
    h->addWidget(caption);

    auto* more = makeButton("ellipsis.circle", {}, ButtonLook::bordered, box);
    more->setObjectName("export-more");
    more->setAccessibleName("More export options");
    more->setToolTip("More export options");
    auto* menu = new QMenu(more);
    // Wraps a handler so that an unset one makes its menu entry do nothing.
    const auto call = [](const std::function<void()>& handler) {
        return [handler] {
            if (handler) handler();
        };
    };
    const auto entry = [menu](std::string_view symbol, const QString& title, const char* name,
                              std::function<void()> action) {
        // The menu is the context object, so the connection ends when the menu is destroyed.
        QAction* added = menu->addAction(title, menu, std::move(action));
        added->setObjectName(name);
        showSymbol(added, symbol, toQColor(theme::primaryText));
    };
    entry("text.quote", presentation::GuidedFirstExportPresentation::copyCaptionTitle, "export-more-caption",
          call(handlers_.copyCaption));
    entry("paperplane", "Send export report", "export-more-report", call(handlers_.sendExportReport));
    entry("questionmark.circle", "Need help with a real project?", "export-more-help", call(handlers_.needHelp));
    menu->addSeparator();
    namespace offers = presentation::LaunchOfferPresentation;
    const presentation::MakerPage* pages[] = {&offers::offer1(), &offers::offer2(), &offers::offer3()};
    for (int i = 0; i < 3; ++i) {
        // The names run from export-more-offer-1 to export-more-offer-3. The byte array stays
        // alive through the entry call that sets the name.
        const QByteArray name = QStringLiteral("export-more-offer-%1").arg(i + 1).toLatin1();
        entry(pages[i]->systemImage, toQString(pages[i]->title), name.constData(), [this, i] {
            // buyOffer receives the 1-based offer number, the same number as in the entry's object
            // name.
            if (handlers_.buyOffer) handlers_.buyOffer(i + 1);
        });
    }
    more->setMenu(menu);
    h->addWidget(more);
    return box;
}

void GuidedFirstExportStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel insets put the 1-pixel outline on pixel centres so it draws sharply. The band
    // sits 12 by 10 inside the widget, which is the inset the constructor's margins allow for.
    const QRectF band = QRectF(rect()).adjusted(12.5, 10.5, -12.5, -10.5);
    QPainterPath shape;
    shape.addRoundedRect(band, 12, 12);
    painter.fillPath(shape, toQColor(theme::rail.opacity(0.92)));
    painter.setPen(QPen(toQColor(theme::separator), 1));
    painter.drawPath(shape);
}

// Passes ThemeBackground the accent at 10% and at 32% opacity, together with its bottom option.
SyntheticDemoBanner::SyntheticDemoBanner(QWidget* parent)
    : ThemeBackground(theme::accent.opacity(0.1), ThemeBackground::bottom, theme::accent.opacity(0.32), parent) {
    setObjectName("demo-banner");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    row->addWidget(makeSymbolLabel("play.rectangle.fill", toQColor(theme::accent), 13, this));
    auto* text = makeLabel("Demo project \u00B7 Replace these clips with your own when ready.",
                           editorFont(TextStyle::caption, QFont::DemiBold), theme::primaryText);
    text->setObjectName("demo-banner-text");
    row->addWidget(text);
    // The stretch keeps the text at the left end of the banner, with 8 extra pixels before the
    // right margin.
    row->addStretch(1);
    row->addSpacing(8);
}

}  // namespace dz::views
