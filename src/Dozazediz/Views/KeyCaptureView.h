#pragma once
// An invisible widget that owns a screen's plain keys. From its first show one key monitor
// of the application (shared by all captures) watches every key press; the capture acts on
// one only while it owns its window's keys (ownsKeys), and then the event goes no further.
// A window's keys belong to its capture in charge, the one shown last of those on show (Sync
// Mode's over the main window's). It asks for the focus on the next turn of the loop after
// each show, once the window has settled its own focus, and draws nothing and takes no
// mouse events.
//
// Qt leaves the active window and its focused widget as they were while a popup shows,
// gives the focus to the menu bar after a menu is closed with Escape, and on a bare X
// server leaves no window active after a dialog closes. So the keys do not hang on the
// focus: whenever a popup or dialog of a capture's window closes, or a capture leaves the
// screen, the monitor gives the window back its keys on the next turn: after a dialog the
// window is activated again unless another window of the program has become active, and
// the capture in charge takes the focus from whichever widget Qt gave it to, unless that
// takes typed text.
//
// Thread: the GUI thread.

#include <QWidget>

#include <cstdint>

#include "Dozazediz/Presentation/KeyVocabulary.h"

class QKeyEvent;

namespace dz::views {

// Whether keys sent to `widget` are its own to type with: an editable text field or spin
// box, or any widget that takes text input.
bool takesTypedText(const QWidget* widget);

// What a focused `widget` is, by the keys it answers itself.
presentation::FocusedControl focusedControl(const QWidget* widget);

class KeyCaptureView : public QWidget {
public:
    explicit KeyCaptureView(QWidget* parent = nullptr);
    ~KeyCaptureView() override;

    // Whether the event was the view's to handle (and is consumed). Called for events
    // addressed to any widget: the view checks for itself whether it owns the keys.
    virtual bool handle(const QKeyEvent& event) = 0;
    bool isMonitoring() const { return monitoring_; }

    // The window's keys are this view's: its window is the active window, no popup is
    // open, the view is the window's capture in charge, and the focused widget (if any)
    // does not take typed text.
    bool ownsKeys() const;
    // It owns the window's keys and the focused control does not use this one itself (a
    // focused button keeps Space, a slider the arrows).
    bool ownsKey(std::uint16_t keyCode) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Monitor;
    bool monitoring_ = false;
};

}  // namespace dz::views
