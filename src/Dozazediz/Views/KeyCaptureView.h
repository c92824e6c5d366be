#pragma once
// An invisible widget that owns a screen's plain keys. From its first show it watches
// every key press of the application (as a local key monitor would); it acts on one only
// while its window is active and it holds that window's focus, and then the event goes no
// further. A focused text field or other control therefore keeps its keys. It asks for
// the focus on the next turn of the loop after each show, once the window has settled its
// own focus, and draws nothing and takes no mouse events.
//
// Thread: the GUI thread.

#include <QWidget>

class QKeyEvent;

namespace dz::views {

class KeyCaptureView : public QWidget {
public:
    explicit KeyCaptureView(QWidget* parent = nullptr);
    ~KeyCaptureView() override;

    // Whether the event was the view's to handle (and is consumed). Called for events
    // addressed to any widget: the view checks for itself whether it holds the focus.
    virtual bool handle(const QKeyEvent& event) = 0;
    bool isMonitoring() const { return monitor_ != nullptr; }

protected:
    // The view is its window's focused widget.
    bool ownsFocus() const;

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Monitor;
    Monitor* monitor_ = nullptr;
};

}  // namespace dz::views
