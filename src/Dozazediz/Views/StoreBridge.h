#pragma once
// The views' one link to the store and its player: re-emits every observed change of the
// ProjectStore and of its TimelinePlayer as a Qt signal, so a widget refreshes by
// connecting to a signal instead of registering an observer of its own.
//
// Lives on the GUI thread with the store (the QtMainLoop runs both there), so the signals
// are emitted synchronously, right after the change, in the store's own call. A view that
// changes the store from a slot therefore sees its own change come back at once; views
// set their controls under QSignalBlocker, so that refresh never reaches the store again.
//
// The store must outlive the bridge; the bridge removes its observers when destroyed.
// Share one bridge between all views of a window.

#include <QObject>

#include "Dozazediz/Engines/TimelinePlayer.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::views {

class StoreBridge : public QObject {
    Q_OBJECT
public:
    explicit StoreBridge(stores::ProjectStore& store, QObject* parent = nullptr);
    ~StoreBridge() override;
    StoreBridge(const StoreBridge&) = delete;
    StoreBridge& operator=(const StoreBridge&) = delete;

    stores::ProjectStore& store() const { return store_; }
    engines::TimelinePlayer& player() const { return store_.timelinePlayer(); }

signals:
    // An observed property of the store changed to a different value.
    void storeChanged(dz::stores::ProjectStore::Property property);
    // An observed property of the store's player changed (the playhead while playing,
    // 30 or more times a second, among them).
    void playerChanged(dz::engines::TimelinePlayer::Property property);

private:
    stores::ProjectStore& store_;
    int storeObserver_ = 0;
    int playerObserver_ = 0;
};

}  // namespace dz::views

// So that queued connections and QSignalSpy can carry the property names.
Q_DECLARE_METATYPE(dz::stores::ProjectStore::Property)
Q_DECLARE_METATYPE(dz::engines::TimelinePlayer::Property)
