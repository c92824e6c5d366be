#pragma once
// A row of controls that wraps onto further lines when its width runs short, so that a
// narrow column (the inspector, Sync Mode beside a wide rail) never has to grow past its
// room to hold a row of buttons. Items keep their order, left to right and then down,
// each line centred vertically on its tallest item.
//
// Its size hint is the single line; its minimum width is its widest item, and its height
// follows the width it is given (heightForWidth), so the layouts above it make room for
// the lines it needs.

#include <QLayout>
#include <QList>

namespace dz::views {

class FlowLayout final : public QLayout {
public:
    // `spacing` between items on a line, `lineSpacing` between lines.
    explicit FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (moving them only when `apply`); the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int lineSpacing_;
};

}  // namespace dz::views
