/*
 * Gives AccessibleElement its own Qt accessibility interface: a button whose selected state, value
 * text and press action come from the widget's fields. A factory installed once, on the first
 * construction, hands that interface to Qt for every AccessibleElement.
 */
#include "Dozazediz/Views/AccessibleElement.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace dz::views {

namespace {

class AccessibleElementInterface final : public QAccessibleWidget {
public:
    explicit AccessibleElementInterface(AccessibleElement* element) : QAccessibleWidget(element, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Always marked selectable, so the selected flag is reported for every element.
        state.selectable = true;
        state.selected = element()->isAccessibleSelected();
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return element()->accessibleValue();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        // Without a press action no action names are listed, so assistive tools offer none.
        if (!element()->hasPressAction()) return {};
        return {QAccessibleActionInterface::pressAction()};
    }

    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) element()->press();
    }

private:
    AccessibleElement* element() const { return static_cast<AccessibleElement*>(widget()); }
};

// Returns null for other objects, so Qt falls back to its own interfaces for them.
QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    if (auto* element = qobject_cast<AccessibleElement*>(object)) return new AccessibleElementInterface(element);
    return nullptr;
}

}  // namespace

AccessibleElement::AccessibleElement(QWidget* parent) : QWidget(parent) {
    // The static local makes the factory install once for the whole process, on the first element
    // constructed.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace dz::views
