#pragma once
// A widget that assistive technologies see as one element with a label (its accessible
// name), a value, a selected state and a press action: the takes' outlines on the canvas
// and the rows of the clips list.

#include <QString>
#include <QWidget>

#include <functional>

namespace dz::views {

class AccessibleElement : public QWidget {
    Q_OBJECT
public:
    explicit AccessibleElement(QWidget* parent = nullptr);

    void setAccessibleValue(const QString& value) { value_ = value; }
    QString accessibleValue() const { return value_; }
    void setAccessibleSelected(bool selected) { selected_ = selected; }
    bool isAccessibleSelected() const { return selected_; }
    // What the element's press action does; none offers no action.
    void setPressAction(std::function<void()> action) { press_ = std::move(action); }
    bool hasPressAction() const { return static_cast<bool>(press_); }
    void press() const {
        if (press_) press_();
    }

private:
    QString value_;
    bool selected_ = false;
    std::function<void()> press_;
};

}  // namespace dz::views
