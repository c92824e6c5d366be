/*
 * Lays out items left to right and starts a new line when the next item would pass the available
 * width. Qt's layout calls reach one arrange pass, which measures for heightForWidth (apply false)
 * and places the items for setGeometry (apply true). The layout owns its items: takeAt removes one
 * and invalidates the layout, and the destructor deletes whatever remains.
 */
#include "Dozazediz/Views/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace dz::views {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent) : QLayout(parent), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// QList::value returns a null pointer for an out-of-range index, so a walk over the items stops at
// null past the end.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only before the second and later visible items; hidden items add nothing.
        width += hint.width() + (shown++ > 0 ? spacing() : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    std::vector<Placed> line;
    int top = area.top();
    int lineWidth = 0;
    int lineHeight = 0;
    bool firstLine = true;
    const auto finishLine = [&] {
        if (line.empty()) return;
        if (!firstLine) top += lineSpacing_;
        firstLine = false;
        if (apply) {
            int x = area.left();
            for (const Placed& p : line) {
                // Each item is centred vertically on its line: on a 30-pixel line, a 20-pixel item
                // is placed 5 pixels down.
                p.item->setGeometry(QRect(QPoint(x, top + (lineHeight - p.size.height()) / 2), p.size));
                x += p.size.width() + spacing();
            }
        }
        top += lineHeight;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // An item is never wider than the line, nor narrower than its own minimum.
        const int width = std::max(std::min(item->sizeHint().width(), area.width()), item->minimumSize().width());
        const QSize size(std::min(width, item->maximumSize().width()), item->sizeHint().height());
        // A line is closed only when it already holds something, so an item too wide for the area
        // still gets a line of its own rather than leaving an empty one. For example, 120 pixels
        // so far plus spacing 6 plus a 90-pixel item make 216, which is over 200, so the item
        // wraps.
        if (!line.empty() && lineWidth + spacing() + size.width() > area.width()) finishLine();
        lineWidth += (line.empty() ? 0 : spacing()) + size.width();
        lineHeight = std::max(lineHeight, size.height());
        line.push_back({item, size});
    }
    finishLine();
    // top - area.top() is the height of the lines alone. The vertical margins are added back
    // because the area left them out.
    return top - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace dz::views
