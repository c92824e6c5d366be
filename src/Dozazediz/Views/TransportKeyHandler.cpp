/*
 * Routes each translated key press through the transport routing to a store action, and after
 * store changes queues a check that gives this handler the focus when the window has none; handle
 * returns true only when the routing names an action, so every other key goes on to the usual
 * handlers.
 */
#include "Dozazediz/Views/TransportKeyHandler.h"

#include <QKeyEvent>
#include <QTimer>

#include "Dozazediz/Presentation/TransportKeyRouting.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "Dozazediz/Views/RemoveTakeQuestion.h"

namespace dz::views {

namespace routing = presentation::TransportKeyRouting;

TransportKeyHandler::TransportKeyHandler(StoreBridge& bridge, QWidget* parent)
    : KeyCaptureView(parent), bridge_(bridge) {
    setObjectName("main-window-keys");
    connect(&bridge_, &StoreBridge::storeChanged, this, [this] {
        // Several changes in one turn share one queued check: the flag stays set until that queued
        // call runs.
        if (focusCheckPending_) return;
        focusCheckPending_ = true;
        // On a later turn: the change may be moving the focus itself (a control that goes).
        QTimer::singleShot(0, this, [this] {
            focusCheckPending_ = false;
            if (isVisible() && window() && !window()->focusWidget()) setFocus(Qt::OtherFocusReason);
        });
    });
}

bool TransportKeyHandler::handle(const QKeyEvent& event) {
    const presentation::KeyPress key = translateKey(event);
    if (!key.keyCode) return false;
    const auto action = routing::action(*key.keyCode, key.modifiers, ownsKey(*key.keyCode));
    if (!action) return false;
    stores::ProjectStore& store = bridge_.store();
    switch (*action) {
    case presentation::TransportKeyAction::playPause:
        // The key counts as handled even when a Sync Mode take is open and the routing refuses the
        // toggle.
        if (routing::spaceTogglesTransport(store.syncModeClipID().has_value())) store.toggleTransport();
        break;
    case presentation::TransportKeyAction::deleteSelection: removeSelectedTakeAsking(window(), store); break;
    }
    return true;
}

}  // namespace dz::views
