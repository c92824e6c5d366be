#include "Platform/Loop/ObserverList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz::loop {
namespace {

TEST(ObserverList, TellsEveryObserverInOrderAndNoneRemovedWhileTelling) {
    ObserverList<int> list;
    std::vector<std::string> told;
    int second = 0;
    list.add([&](int e) {
        told.push_back("first " + std::to_string(e));
        list.remove(second);  // removed before its turn: not told
    });
    second = list.add([&](int e) { told.push_back("second " + std::to_string(e)); });
    int third = 0;
    third = list.add([&](int e) {
        told.push_back("third " + std::to_string(e));
        list.remove(third);                                                       // removes itself: told this once
        list.add([&](int e2) { told.push_back("late " + std::to_string(e2)); });  // not told of this event
    });
    list.notify(1);
    list.notify(2);
    EXPECT_EQ(told, (std::vector<std::string>{"first 1", "third 1", "first 2", "late 2"}));
}

}  // namespace
}  // namespace dz::loop
