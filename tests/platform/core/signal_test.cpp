/*
 * Checks what an emit does when a listener removes one listener and adds another while it runs:
 * the removed one is skipped at once, and the added one is first called by the next emit.
 */
#include "platform/core/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sp {
namespace {

TEST(Signal, ListenersChangedDuringAnEmitFollowTheirNewState)
{
    Signal<int> signal;
    std::vector<std::string> calls;
    ListenerKey later = 0;
    ListenerKey removed = 0;
    ListenerKey added = 0;
    signal.add([&](int v) {
        calls.push_back("first " + std::to_string(v));
        signal.remove(removed); // a listener after this one, removed mid-emit
        // Key 0 stands for not added yet, so the second emit does not add another listener.
        if (added == 0)
            added = signal.add([&](int w) { calls.push_back("added " + std::to_string(w)); });
    });
    removed = signal.add([&](int v) { calls.push_back("removed " + std::to_string(v)); });
    later = signal.add([&](int v) { calls.push_back("last " + std::to_string(v)); });
    EXPECT_FALSE(signal.add(later, [](int) {})) << "a key listens once";

    signal.emit(1);
    EXPECT_EQ(calls, (std::vector<std::string> { "first 1", "last 1" }));
    calls.clear();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<std::string> { "first 2", "last 2", "added 2" }));
    EXPECT_FALSE(signal.remove(removed));
    // Left are the first listener, the last and the added one.
    EXPECT_EQ(signal.size(), 3u);
}

} // namespace
} // namespace sp
