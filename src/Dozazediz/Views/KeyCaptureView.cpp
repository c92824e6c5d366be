#include "Dozazediz/Views/KeyCaptureView.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace dz::views {

bool takesTypedText(const QWidget* widget) {
    if (!widget) return false;
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return !field->isReadOnly();
    if (const auto* spinBox = qobject_cast<const QAbstractSpinBox*>(widget)) return !spinBox->isReadOnly();
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

presentation::FocusedControl focusedControl(const QWidget* widget) {
    using Control = presentation::FocusedControl;
    if (!widget || dynamic_cast<const KeyCaptureView*>(widget)) return Control::none;
    if (takesTypedText(widget)) return Control::textEntry;
    if (qobject_cast<const QMenuBar*>(widget)) return Control::menuBar;
    if (qobject_cast<const QAbstractButton*>(widget)) return Control::button;
    if (qobject_cast<const QAbstractSlider*>(widget)) return Control::slider;
    if (qobject_cast<const QComboBox*>(widget)) return Control::picker;
    return Control::none;
}

namespace {

// A window that comes and goes over another and takes its keys while it shows.
bool isPopupOrDialog(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    return widget.isWindow() && (type == Qt::Popup || type == Qt::Dialog || type == Qt::Sheet);
}

// The window a popup or dialog came up over: a submenu's is its top menu's.
QWidget* ownerWindow(const QWidget& window) {
    QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    while (owner && owner->windowType() == Qt::Popup && owner->parentWidget()) owner = owner->parentWidget()->window();
    return owner;
}

}  // namespace

// The application's one key monitor: it sees every key press and hands it to the capture
// in charge of the active window, and it sees every window that closes. It is a child of
// the application object and goes with it; the captures sign off as they go.
class KeyCaptureView::Monitor : public QObject {
public:
    static Monitor* existing() { return instance_; }
    static Monitor& instance() {
        if (!instance_) instance_ = new Monitor;
        return *instance_;
    }

    // The capture shown last is in charge of its window.
    void shown(KeyCaptureView* capture) {
        forget(capture);
        captures_.push_back(capture);
    }
    void forget(KeyCaptureView* capture) { std::erase(captures_, capture); }

    KeyCaptureView* inCharge(const QWidget* window) const {
        if (!window) return nullptr;
        for (auto it = captures_.rbegin(); it != captures_.rend(); ++it) {
            if ((*it)->isVisible() && (*it)->window() == window) return *it;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            KeyCaptureView* capture = inCharge(QApplication::activeWindow());
            return capture && capture->handle(*static_cast<QKeyEvent*>(event));
        }
        if (event->type() == QEvent::Hide && watched->isWidgetType()) noticeHidden(*static_cast<QWidget*>(watched));
        return false;
    }

private:
    Monitor() : QObject(qApp) { qApp->installEventFilter(this); }
    ~Monitor() override { instance_ = nullptr; }

    void noticeHidden(QWidget& widget) {
        if (auto* capture = dynamic_cast<KeyCaptureView*>(&widget)) {
            // A screen with keys of its own has gone (Sync Mode closed): the one under it
            // takes them back, wherever Qt put the focus meanwhile.
            giveKeysBackLater(capture->window(), false);
            return;
        }
        if (!isPopupOrDialog(widget)) return;
        QWidget* owner = ownerWindow(widget);
        if (!inCharge(owner)) return;
        // A popup also closes when the user clicks another program's window, which then
        // keeps the keys; a dialog closes from inside, so its window is still the user's.
        giveKeysBackLater(owner, widget.windowType() != Qt::Popup);
    }

    // On the next turn: the widget that closed has handed the focus on by then, and a
    // menu item may have opened a dialog of its own.
    void giveKeysBackLater(QWidget* window, bool reactivate) {
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window), reactivate] {
            if (window) giveKeysBack(*window, reactivate);
        });
    }

    void giveKeysBack(QWidget& window, bool reactivate) {
        if (!window.isVisible() || QApplication::activePopupWidget()) return;
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != &window) return;
        const QWidget* active = QApplication::activeWindow();
        // Another window of the program came up in the meantime: it keeps the keys.
        if (active && active != &window && active->isVisible()) return;
        if (reactivate && active != &window) window.activateWindow();
        KeyCaptureView* capture = inCharge(&window);
        if (!capture) return;
        QWidget* focus = window.focusWidget();
        if (focus != capture && !takesTypedText(focus)) capture->setFocus(Qt::OtherFocusReason);
    }

    static inline Monitor* instance_ = nullptr;
    // In the order they were last shown; each signs off when destroyed.
    std::vector<KeyCaptureView*> captures_;
};

KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KeyCaptureView::~KeyCaptureView() {
    if (Monitor* monitor = Monitor::existing()) monitor->forget(this);
}

bool KeyCaptureView::ownsKeys() const {
    const QWidget* own = window();
    if (!own || QApplication::activeWindow() != own || QApplication::activePopupWidget()) return false;
    const Monitor* monitor = Monitor::existing();
    return monitor && monitor->inCharge(own) == this && !takesTypedText(QApplication::focusWidget());
}

bool KeyCaptureView::ownsKey(std::uint16_t keyCode) const {
    return ownsKeys() && !presentation::controlUsesKey(focusedControl(QApplication::focusWidget()), keyCode);
}

void KeyCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Monitor::instance().shown(this);
    monitoring_ = true;
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void KeyCaptureView::keyPressEvent(QKeyEvent* event) {
    if (handle(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace dz::views
