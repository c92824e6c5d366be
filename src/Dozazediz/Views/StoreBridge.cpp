/*
 * Subscribes once to the store and once to its timeline player when built, turning each reported
 * property into the matching signal, and unsubscribes both with the kept ids when destroyed.
 */
#include "Dozazediz/Views/StoreBridge.h"

namespace dz::views {

StoreBridge::StoreBridge(stores::ProjectStore& store, QObject* parent) : QObject(parent), store_(store) {
    storeObserver_ = store_.addObserver([this](stores::ProjectStore::Property p) { emit storeChanged(p); });
    playerObserver_ =
        store_.timelinePlayer().addObserver([this](engines::TimelinePlayer::Property p) { emit playerChanged(p); });
}

StoreBridge::~StoreBridge() {
    store_.removeObserver(storeObserver_);
    store_.timelinePlayer().removeObserver(playerObserver_);
}

}  // namespace dz::views
