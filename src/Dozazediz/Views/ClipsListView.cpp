#include "Dozazediz/Views/ClipsListView.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "Dozazediz/Presentation/ClipRowPresentation.h"
#include "Dozazediz/Presentation/ClipsListPresentation.h"
#include "Dozazediz/Presentation/ReferenceSelectionPresentation.h"
#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/FlowLayout.h"
#include "Dozazediz/Views/RemoveTakeQuestion.h"
#include "Dozazediz/Views/SymbolIcon.h"

namespace dz::views {

namespace theme = presentation::EditorTheme;
namespace list = presentation::ClipsListPresentation;
using Property = stores::ProjectStore::Property;

namespace {

constexpr double kRowRadius = 10;

// A borderless button showing only its symbol.
QPushButton* symbolButton(QWidget* parent, int symbolSize) {
    QPushButton* button = makeButton({}, ButtonLook::standard, parent);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px; }"));
    button->setIconSize(QSize(symbolSize, symbolSize));
    return button;
}

// The take icon: the "video" symbol on a small rounded plate.
class TakeIcon final : public QWidget {
public:
    explicit TakeIcon(QWidget* parent) : QWidget(parent) { setFixedSize(38, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(theme::railElevated));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        constexpr int kSymbol = 15;
        const QPixmap symbol = symbolPixmap("video", toQColor(theme::mutedText), kSymbol, devicePixelRatioF());
        painter.drawPixmap((width() - kSymbol) / 2, (height() - kSymbol) / 2, symbol);
    }
};

// The empty rail: an invitation to drop takes, at the top of the space offered.
QWidget* makeEmptyState(QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName("clips-empty-state");
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(22, 26, 22, 26);
    column->setSpacing(10);
    auto* symbol = makeSymbolLabel("film.stack", toQColor(theme::mutedText), 22, empty);
    auto* title = makeLabel("No takes yet", editorFont(TextStyle::callout, QFont::DemiBold), theme::primaryText, empty);
    title->setAlignment(Qt::AlignCenter);
    auto* detail =
        makeLabel("Drop your guide and takes here.", editorFont(TextStyle::caption), theme::mutedText, empty);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    column->addWidget(symbol);
    column->addWidget(title);
    column->addWidget(detail);
    column->addStretch(1);
    return empty;
}

// A button whose title gives way with an ellipsis when the rail is at its narrowest,
// rather than the two buttons pushing the rail wider or being cut off at both ends.
class RailButton final : public QPushButton {
public:
    RailButton(const QString& title, QWidget* parent) : QPushButton(title, parent), title_(title) {}

    QSize sizeHint() const override { return sizeFor(title_); }
    QSize minimumSizeHint() const override { return sizeFor(QString(QChar(0x2026))); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        const QFontMetrics metrics(font());
        const int room = width() - (sizeHint().width() - metrics.horizontalAdvance(title_));
        setText(metrics.elidedText(title_, Qt::ElideRight, room));
    }

private:
    // The button's size around `text` and its icon, as the style lays a push button out.
    QSize sizeFor(const QString& text) const {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = text;
        const QFontMetrics metrics(font());
        const QSize icon = this->icon().isNull() ? QSize() : iconSize();
        const QSize contents(metrics.horizontalAdvance(text) + (icon.isEmpty() ? 0 : icon.width() + 4),
                             std::max(metrics.height(), icon.height()));
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
    }

    QString title_;
};

QPushButton* railButton(const char* symbol, const char* title, const char* objectName, QWidget* parent) {
    QPushButton* button = new RailButton(title, parent);
    takeNoFocusOnClick(button);
    setButtonLook(button, ButtonLook::bordered);
    // The small control size: a narrower padding lets both titles show whole at the rail's
    // usual width.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { padding: 3px 6px; }"));
    setButtonSymbol(button, symbol);
    button->setAccessibleName(title);
    button->setObjectName(objectName);
    button->setFont(editorFont(TextStyle::callout, QFont::DemiBold));
    button->setMinimumHeight(30);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// ---- CapsuleLabel

CapsuleLabel::CapsuleLabel(const presentation::ThemeColor& fill, const presentation::ThemeColor& textColour, const QFont& font,
                           QMargins padding, QWidget* parent)
    : QWidget(parent), fill_(fill), textColour_(textColour), padding_(padding) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize CapsuleLabel::sizeHint() const {
    // Rounded up, so that the whole text fits without an ellipsis.
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + padding_.left() + padding_.right(),
            static_cast<int>(std::ceil(metrics.height())) + padding_.top() + padding_.bottom()};
}

QString CapsuleLabel::shownText() const {
    return QFontMetrics(font()).elidedText(text_, Qt::ElideRight, std::max(width() - padding_.left() - padding_.right(), 0));
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(fill_));
    const double radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(toQColor(textColour_));
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter, shownText());
}

// ---- ClipNameLine

// A row's name and its badges: on one line where they fit whole, otherwise the name on a
// line of its own (shortened only when it is wider than the whole line) and the badges
// under it, as many to a line as fit whole. A badge shortens only when it is wider than a
// line of its own. So at the rail's narrowest a take is still told apart by its name and
// its state.
class ClipNameLine final : public QWidget {
public:
    explicit ClipNameLine(QWidget* parent)
        : QWidget(parent),
          name_(makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption, QFont::DemiBold), theme::primaryText,
                                this)) {
        name_->setObjectName("clip-row-name");
        // Not fixed in height: a fixed policy caps the line at its one-line height in the
        // row's layout, whatever heightForWidth asks, and the badges under the name are cut off.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    ElidedLabel* name() const { return name_; }
    const std::vector<CapsuleLabel*>& badges() const { return badges_; }

    void setContent(const QString& name, const std::vector<std::string>& badges) {
        name_->setFullText(name);
        for (CapsuleLabel* badge : badges_) delete badge;
        badges_.clear();
        for (const std::string& text : badges) {
            const bool accent = presentation::ClipRowTexts::isAccentBadge(text);
            auto* badge = new CapsuleLabel(accent ? theme::accentSoft : theme::separator,
                                           accent ? theme::accentText : theme::mutedText,
                                           editorFont(TextStyle::caption2, QFont::Bold), QMargins(5, 2, 5, 2), this);
            badge->setText(toQString(text));
            badges_.push_back(badge);
        }
        updateGeometry();
        place();
    }

    QSize sizeHint() const override { return {oneLineWidth(), lineHeight()}; }
    QSize minimumSizeHint() const override { return {keptNameWidth(), lineHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (fitsOnOneLine(width) || badges_.empty()) return lineHeight();
        return name_->sizeHint().height() + kLineSpacing + arrangeBadges(0, 0, badgesHeight(), width, false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    static constexpr int kSpacing = 6;
    static constexpr int kLineSpacing = 3;
    // Characters of the name that stay in sight, before the ellipsis.
    static constexpr int kKeptCharacters = 4;

    int nameWidth() const { return name_->fullTextWidth(); }
    int keptNameWidth() const {
        const QString full = name_->fullText();
        if (full.size() <= kKeptCharacters + 1) return nameWidth();
        // Rounded up, so that eliding at this width keeps every one of them.
        const double kept = QFontMetricsF(name_->font()).horizontalAdvance(full.left(kKeptCharacters) + QChar(0x2026));
        return std::min(nameWidth(), static_cast<int>(std::ceil(kept)));
    }
    int oneLineWidth() const {
        int width = nameWidth();
        for (const CapsuleLabel* badge : badges_) width += kSpacing + badge->sizeHint().width();
        return width;
    }
    bool fitsOnOneLine(int width) const { return oneLineWidth() <= width; }
    int badgesHeight() const {
        int height = 0;
        for (const CapsuleLabel* badge : badges_) height = std::max(height, badge->sizeHint().height());
        return height;
    }
    int lineHeight() const { return std::max(name_->sizeHint().height(), badgesHeight()); }

    // Lays the badges out from `top`, as many to a line of `room` as fit whole, each only
    // as narrow as a line of its own makes it; the height they take. Moves them only when
    // `apply`.
    int arrangeBadges(int left, int top, int lineHeight, int room, bool apply) const {
        int x = left;
        int y = top;
        for (CapsuleLabel* badge : badges_) {
            const int w = std::min(badge->sizeHint().width(), room);
            if (x > left && x + kSpacing + w > left + room) {
                x = left;
                y += lineHeight + kLineSpacing;
            }
            if (x > left) x += kSpacing;
            if (apply) {
                const int h = badge->sizeHint().height();
                badge->setGeometry(x, y + (lineHeight - h) / 2, w, h);
                badge->setVisible(true);
            }
            x += w;
        }
        return y + lineHeight - top;
    }

    void place() {
        const int room = width();
        const int nameHeight = name_->sizeHint().height();
        if (fitsOnOneLine(room) || badges_.empty()) {
            const int height = this->height();
            const int name = std::min(nameWidth(), room);
            name_->setGeometry(0, (height - nameHeight) / 2, name, nameHeight);
            arrangeBadges(name + kSpacing, 0, height, room, true);
            return;
        }
        // The name on its own line, the badges under it from the line's start.
        name_->setGeometry(0, 0, std::min(nameWidth(), room), nameHeight);
        arrangeBadges(0, nameHeight + kLineSpacing, badgesHeight(), room, true);
    }

    ElidedLabel* name_;
    std::vector<CapsuleLabel*> badges_;
};

// ---- ClipRowView

ClipRowView::ClipRowView(StoreBridge& bridge, const crypto::Uuid& id, QWidget* parent)
    : AccessibleElement(parent), bridge_(bridge), id_(id) {
    setObjectName(toQString(list::clipIdentifier("clip-row-", id)));
    setPressAction([this] { bridge_.store().setSelectedClipID(id_); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(10);
    row->addWidget(new TakeIcon(this), 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    nameLine_ = new ClipNameLine(this);
    // The level and the start side by side, the start under the level where the row is too
    // narrow for both whole.
    auto* figures = new FlowLayout(8, 3);
    volume_ = new SymbolLabel(this);
    volume_->setObjectName("clip-row-volume");
    volume_->setSymbol("speaker.wave.2");
    volume_->setColour(toQColor(theme::mutedText));
    volume_->setTextFont(editorFont(TextStyle::caption));
    // Given less than its whole width (only a rail narrower than its narrowest) the start
    // is shortened rather than widening the row.
    timing_ = makeElidedLabel(Qt::ElideRight, editorFont(TextStyle::caption), theme::mutedText, this);
    timing_->setObjectName("clip-row-timing");
    // As wide as its text asks: the figures line puts it under the level rather than cut it.
    timing_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    figures->addWidget(volume_);
    figures->addWidget(timing_);
    text->addWidget(nameLine_);
    text->addLayout(figures);
    // Height to spare goes under the figures, so the name line is as tall as its lines.
    text->addStretch(1);
    // The row's spacing keeps the text at least 8 points from the buttons; the text takes
    // all the rest, so names and badges read whole at the rail's usual width.
    row->addLayout(text, 1);

    sync_ = symbolButton(this, 17);
    sync_->setToolTip(toQString(presentation::ClipRowTexts::kSyncHelp));
    showSymbol(sync_, "waveform", toQColor(theme::mutedText));
    hearOnly_ = symbolButton(this, 18);
    row->addWidget(sync_, 0, Qt::AlignVCenter);
    row->addWidget(hearOnly_, 0, Qt::AlignVCenter);
    // Opening Sync Mode selects the take itself; the hear-only button leaves the selection.
    connect(sync_, &QPushButton::clicked, this, [this] { bridge_.store().openSyncMode(id_); });
    connect(hearOnly_, &QPushButton::clicked, this, [this] { bridge_.store().toggleExclusiveSolo(id_); });
}

void ClipRowView::setContent(const models::StackClip& clip, bool isGuide, bool isSelected) {
    const presentation::ClipRowPresentation presentation(clip, isGuide);
    isSelected_ = isSelected;
    isSoloed_ = clip.audioSettings.solo;
    nameLine_->setContent(toQString(presentation.name), presentation.badges);
    volume_->setText(toQString(presentation.volumeText));
    timing_->setFullText(toQString(presentation.timingText));

    sync_->setVisible(!isGuide);
    sync_->setAccessibleName(toQString(presentation::ClipRowTexts::syncAccessibilityLabel(clip.name)));
    sync_->setObjectName(toQString(list::clipIdentifier("clip-sync-", clip.id)));
    showSymbol(hearOnly_, presentation.soloSystemImage,
               toQColor(clip.audioSettings.solo ? theme::accent : theme::mutedText));
    hearOnly_->setToolTip(toQString(presentation.soloHelpText));
    hearOnly_->setAccessibleName(toQString(presentation.soloAccessibilityLabel));
    hearOnly_->setObjectName(toQString(list::clipIdentifier("clip-hear-only-", clip.id)));

    setAccessibleName(toQString(list::rowAccessibilityLabel(clip.name)));
    setAccessibleSelected(isSelected);
    update();
}

std::vector<CapsuleLabel*> ClipRowView::badges() const { return nameLine_->badges(); }

std::vector<QString> ClipRowView::menuTitles() const {
    return {QStringLiteral("Set as Guide"), toQString(list::soloMenuTitle(isSoloed_)), QStringLiteral("Delete Take")};
}

void ClipRowView::chooseMenuItem(int index) {
    stores::ProjectStore& store = bridge_.store();
    switch (index) {
    case 0: store.setReferenceClip(id_); break;
    case 1: store.toggleExclusiveSolo(id_); break;
    case 2:
        // The row's own take, whichever was selected before.
        store.setSelectedClipID(id_);
        removeSelectedTakeAsking(window(), store);
        break;
    default: break;
    }
}

void ClipRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(toQColor(isSelected_ ? theme::accentSelection.opacity(0.86) : theme::railElevated.opacity(0.34)));
    painter.setPen(QPen(toQColor(isSelected_ ? theme::accent.opacity(0.72) : theme::secondarySeparator), 1));
    painter.drawRoundedRect(box, kRowRadius, kRowRadius);
}

void ClipRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        AccessibleElement::mousePressEvent(event);
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    if (!shape.contains(event->position())) {
        AccessibleElement::mousePressEvent(event);
        return;
    }
    event->accept();
    press();
}

void ClipRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const std::vector<QString> titles = menuTitles();
    for (int i = 0; i < static_cast<int>(titles.size()); ++i)
        menu.addAction(titles[static_cast<std::size_t>(i)])->setData(i);
    // A deleted take's row goes later (deleteLater), so it outlives this handler.
    if (QAction* chosen = menu.exec(event->globalPos())) chooseMenuItem(chosen->data().toInt());
}

// ---- ClipsListView

ClipsListView::ClipsListView(StoreBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    setObjectName("clips-rail");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme::rail));
    palette.setColor(QPalette::WindowText, toQColor(theme::primaryText));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: title, hint and count; then the buttons.
    auto* header = new ThemeBackground(theme::rail, ThemeBackground::bottom, theme::separator, this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 16, 18, 16);
    headerColumn->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QFont titleFont = editorFont(TextStyle::body, QFont::DemiBold);
    titleFont.setPixelSize(13);
    titles->addWidget(makeLabel("Takes", titleFont, theme::primaryText, header));
    subtitle_ = makeLabel({}, editorFont(TextStyle::caption), theme::mutedText, header);
    subtitle_->setObjectName("clips-subtitle");
    // Wraps rather than widening the rail (a take's name is part of it).
    subtitle_->setWordWrap(true);
    titles->addWidget(subtitle_);
    titleRow->addLayout(titles, 1);
    count_ = new CapsuleLabel(theme::accentSoft, theme::accentText, editorFont(TextStyle::caption, QFont::DemiBold),
                              QMargins(7, 4, 7, 4), header);
    count_->setObjectName("clips-count");
    titleRow->addWidget(count_, 0, Qt::AlignVCenter);
    headerColumn->addLayout(titleRow);

    buttonRow_ = new QWidget(header);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    QPushButton* add = railButton("plus.circle", list::addVideosTitle, "clips-add-videos", buttonRow_);
    syncNext_ = railButton("waveform", list::syncNextTitle, "clips-sync-next", buttonRow_);
    syncNext_->setToolTip(list::syncNextHelp);
    // Both grow alike from their own widths (no stretch factors, which would split the row
    // evenly and cut the longer title where both would fit): each title shows whole
    // wherever the row holds them, and only at the rail's narrowest do they shorten.
    buttons->addWidget(add);
    buttons->addWidget(syncNext_);
    headerColumn->addWidget(buttonRow_);
    connect(add, &QPushButton::clicked, this, [this] { bridge_.store().importPanel(); });
    connect(syncNext_, &QPushButton::clicked, this, [this] { bridge_.store().openNextUnsyncedTake(); });
    column->addWidget(header);

    // The clip area.
    emptyState_ = makeEmptyState(this);
    column->addWidget(emptyState_, 1);
    list_ = new QScrollArea(this);
    list_->setObjectName("clips-list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Eight rows are taller than the rail at the window's smallest: the list scrolls, and
    // shows that it does.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rowsHost = new QWidget(list_);
    rowsHost->setObjectName("clips-rows");
    rows_ = new QVBoxLayout(rowsHost);
    rows_->setContentsMargins(10, 10, 10, 10);
    rows_->setSpacing(5);
    rows_->addStretch(1);
    list_->setWidget(rowsHost);
    list_->viewport()->setAutoFillBackground(false);
    rowsHost->setAutoFillBackground(false);
    column->addWidget(list_, 1);

    // The guide section.
    guideSection_ = new ThemeBackground(theme::rail, ThemeBackground::top, theme::separator, this);
    auto* guideColumn = new QVBoxLayout(guideSection_);
    guideColumn->setContentsMargins(14, 14, 14, 14);
    guideColumn->setSpacing(6);
    guideColumn->addWidget(
        makeLabel("Guide", editorFont(TextStyle::caption, QFont::DemiBold), theme::mutedText, guideSection_));
    guidePicker_ = new QComboBox(guideSection_);
    guidePicker_->setObjectName("clips-guide-picker");
    guidePicker_->setAccessibleName("Guide");
    takeNoFocusOnClick(guidePicker_);
    guideColumn->addWidget(guidePicker_);
    // Only the user's own choice reaches the store; refilling the list changes nothing.
    connect(guidePicker_, &QComboBox::activated, this, [this](int index) {
        const presentation::ReferenceSelectionPresentation presentation(bridge_.store().project());
        if (index < 0 || index >= static_cast<int>(presentation.options.size())) return;
        bridge_.store().setReferenceClip(presentation.options[static_cast<std::size_t>(index)].id);
    });
    column->addWidget(guideSection_);

    connect(&bridge_, &StoreBridge::storeChanged, this, [this](Property p) {
        if (p == Property::project || p == Property::selectedClipID || p == Property::syncModeClipID) refresh();
    });
    refresh();
}

ClipRowView* ClipsListView::row(const crypto::Uuid& id) const {
    const auto it = rowViews_.find(id);
    return it == rowViews_.end() ? nullptr : it->second;
}

void ClipsListView::refresh() {
    const stores::ProjectStore& store = bridge_.store();
    const models::StackProject& project = store.project();
    const bool hasClips = !project.clips().empty();
    subtitle_->setText(toQString(list::sidebarSubtitle(project, store.syncModeClip())));
    count_->setText(toQString(list::countText(project.clips().size())));
    buttonRow_->setVisible(hasClips);
    syncNext_->setVisible(list::hasUnsyncedTake(project));
    emptyState_->setVisible(!hasClips);
    list_->setVisible(hasClips);
    guideSection_->setVisible(hasClips);
    refreshRows();
    refreshGuidePicker();
}

void ClipsListView::refreshRows() {
    const stores::ProjectStore& store = bridge_.store();
    const models::StackProject& project = store.project();
    std::set<crypto::Uuid> listed;
    int position = 0;
    for (const models::StackClip& clip : project.clips()) {
        listed.insert(clip.id);
        ClipRowView*& row = rowViews_[clip.id];
        if (!row) row = new ClipRowView(bridge_, clip.id, rows_->parentWidget());
        row->setContent(clip, clip.id == project.referenceClipID(), clip.id == store.selectedClipID());
        // Keep the rows in project order, the stretch last.
        if (rows_->indexOf(row) != position) {
            rows_->removeWidget(row);
            rows_->insertWidget(position, row);
        }
        row->show();
        ++position;
    }
    for (auto it = rowViews_.begin(); it != rowViews_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        rows_->removeWidget(it->second);
        it->second->hide();
        // Later: the row may be the one whose menu or button started this change.
        it->second->deleteLater();
        it = rowViews_.erase(it);
    }
}

void ClipsListView::refreshGuidePicker() {
    const models::StackProject& project = bridge_.store().project();
    const presentation::ReferenceSelectionPresentation presentation(project);
    const QSignalBlocker blocker(guidePicker_);
    guidePicker_->clear();
    // A guide that names no take shows no entry, rather than "None".
    int current = -1;
    for (std::size_t i = 0; i < presentation.options.size(); ++i) {
        const auto& option = presentation.options[i];
        guidePicker_->addItem(toQString(option.label), toQString(option.listID));
        if (option.id == project.referenceClipID()) current = static_cast<int>(i);
    }
    guidePicker_->setCurrentIndex(current);
}

}  // namespace dz::views
