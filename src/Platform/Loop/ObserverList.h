#pragma once
// The observers of an object whose state lives on the loop (the store, the player): each
// is told of every event right after it, in the order they were added. An observer may
// add or remove observers, itself included, while it is told; one removed then is not
// told again.

#include <functional>
#include <map>
#include <utility>

namespace dz::loop {

template <class Event>
class ObserverList {
public:
    using Observer = std::function<void(Event)>;

    // A key for remove().
    int add(Observer observer) {
        const int key = nextKey_++;
        observers_.emplace(key, std::move(observer));
        return key;
    }
    void remove(int key) { observers_.erase(key); }

    void notify(Event event) {
        const auto observers = observers_;
        for (const auto& [key, observer] : observers) {
            if (observers_.count(key) != 0) observer(event);
        }
    }

private:
    std::map<int, Observer> observers_;
    int nextKey_ = 1;
};

}  // namespace dz::loop
