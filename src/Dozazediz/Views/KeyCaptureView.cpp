#include "Dozazediz/Views/KeyCaptureView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace dz::views {

// Sees every key press of the application; holds the view weakly.
class KeyCaptureView::Monitor : public QObject {
public:
    explicit Monitor(KeyCaptureView* view) : view_(view) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !view_) return false;
        QWidget* window = view_->window();
        if (!window || !window->isActiveWindow()) return false;
        return view_->handle(*static_cast<QKeyEvent*>(event));
    }

private:
    QPointer<KeyCaptureView> view_;
};

KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KeyCaptureView::~KeyCaptureView() { delete monitor_; }

bool KeyCaptureView::ownsFocus() const { return window() && window()->focusWidget() == this && hasFocus(); }

void KeyCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!monitor_) monitor_ = new Monitor(this);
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
