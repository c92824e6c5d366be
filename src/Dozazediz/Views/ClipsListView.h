#pragma once
// The left rail of the main window: the takes as rows, a one-line hint of what to do next
// about lining them up, the clip count, "Add videos" and "Sync Next Take", and the guide
// picker. It holds nothing of its own: every refresh reads the store, every action calls
// a store operation or sets the selection.
//
// Thread: the GUI thread, with the store.

#include <QWidget>

#include <map>
#include <string_view>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Views/AccessibleElement.h"
#include "Dozazediz/Views/StoreBridge.h"
#include "Platform/Crypto/Uuid.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dz::views {

class ClipNameLine;
class ElidedLabel;

class SymbolLabel;

// A short text on a filled capsule (the rows' badges, the rail's count). Given less width
// than it asks for, it shortens its text with an ellipsis.
class CapsuleLabel final : public QWidget {
public:
    CapsuleLabel(const presentation::ThemeColor& fill, const presentation::ThemeColor& textColour, const QFont& font,
                 QMargins padding, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The text as it is drawn at the capsule's present width.
    QString shownText() const;
    const presentation::ThemeColor& fill() const { return fill_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    presentation::ThemeColor fill_;
    presentation::ThemeColor textColour_;
    QMargins padding_;
    QString text_;
};

// One take's row: icon, name and badges, level and start, the sync button (not on the
// guide's row) and the hear-only button. A click elsewhere on the row selects the take;
// its context menu sets the guide, toggles hear-only and deletes the take.
class ClipRowView final : public AccessibleElement {
public:
    ClipRowView(StoreBridge& bridge, const crypto::Uuid& id, QWidget* parent = nullptr);

    void setContent(const models::StackClip& clip, bool isGuide, bool isSelected);

    const crypto::Uuid& clipID() const { return id_; }
    QPushButton* syncButton() const { return sync_; }
    QPushButton* hearOnlyButton() const { return hearOnly_; }
    // The badges shown, in order.
    std::vector<CapsuleLabel*> badges() const;
    // The context menu's items, titled as they are now, in order.
    std::vector<QString> menuTitles() const;
    // Runs the context menu's item `index` as a choice from the menu would.
    void chooseMenuItem(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    StoreBridge& bridge_;
    crypto::Uuid id_;
    bool isSelected_ = false;
    bool isSoloed_ = false;
    ClipNameLine* nameLine_;
    SymbolLabel* volume_;
    ElidedLabel* timing_;
    QPushButton* sync_;
    QPushButton* hearOnly_;
};

class ClipsListView final : public QWidget {
public:
    explicit ClipsListView(StoreBridge& bridge, QWidget* parent = nullptr);

    // The row of a take, if it is listed.
    ClipRowView* row(const crypto::Uuid& id) const;

private:
    void refresh();
    void refreshRows();
    void refreshGuidePicker();

    StoreBridge& bridge_;
    QLabel* subtitle_;
    CapsuleLabel* count_;
    QWidget* buttonRow_;
    QPushButton* syncNext_;
    QWidget* emptyState_;
    QScrollArea* list_;
    QVBoxLayout* rows_;
    QWidget* guideSection_;
    QComboBox* guidePicker_;
    std::map<crypto::Uuid, ClipRowView*> rowViews_;
};

}  // namespace dz::views
