/*
 * Checks that StoreBridge re-emits store and player changes as Qt signals carrying the changed
 * Property, and that a destroyed bridge signals nothing.
 */
#include "Dozazediz/Views/StoreBridge.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "fixtures/StoreHarness.h"

namespace dz::views {
namespace {

using Property = stores::ProjectStore::Property;

struct StoreBridgeTest : testing::StoreTest {};

TEST_F(StoreBridgeTest, ReemitsEachRealChangeOnceAndNothingForAnEqualValue) {
    StoreBridge bridge(store);
    QSignalSpy spy(&bridge, &StoreBridge::storeChanged);
    store.setStatusMessage("Hello.");
    // Setting an equal value is not a real change, so no second signal is expected.
    store.setStatusMessage("Hello.");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Property>(), Property::statusMessage);
}

TEST_F(StoreBridgeTest, ReemitsThePlayersChanges) {
    StoreBridge bridge(store);
    QSignalSpy spy(&bridge, &StoreBridge::playerChanged);
    store.timelinePlayer().setLoopRadius(media::MediaTime::make(1, 1));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(StoreBridgeTest, ABridgeGoneTellsNobody) {
    auto bridge = std::make_unique<StoreBridge>(store);
    int told = 0;
    QObject::connect(bridge.get(), &StoreBridge::storeChanged, [&] { ++told; });
    // The bridge is destroyed before the change, and its connection ends with it.
    bridge.reset();
    store.setStatusMessage("Nobody listens.");
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace dz::views
