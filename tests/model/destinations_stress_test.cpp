// A router's outputs reported again and again on the user-interface thread
// while the play thread copies the router's ports for its soft synths: every
// copy is whole (each port once, the ports the router named) and nothing is
// read after the table let it go. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "model/project/destinations.h"
#include "tests/support/fake_mfx_router.h"

namespace {

TEST(DestinationsStress, PortsAreCopiedWhileTheRouterReportsItsOutputs) {
    // The routers outlive the table, which lets go of the ones it holds when it goes.
    vexil_test::FakeRouter first;
    vexil_test::FakeRouter second;
    CDestinations table(nullptr);
    first.outputs = {{201, 9}, {202, 9}, {201, 10}};
    second.outputs = {{203, 0}};
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread play([&] {
        std::array<std::uint32_t, 256> ports{};
        while (!done.load()) {
            std::int32_t count = 0;
            if (table.CopyPorts(&first, ports.data(), 256, &count) != S_OK) {
                ++bad;
                continue;
            }
            const auto end = ports.begin() + count;
            for (auto it = ports.begin(); it != end; ++it)
                if (std::count(ports.begin(), end, *it) != 1)
                    ++bad;
            if (std::find(ports.begin(), end, 201u) == end ||
                std::find(ports.begin(), end, 202u) == end)
                ++bad;
        }
    });
    for (int round = 0; round < 2000; ++round) {
        ASSERT_EQ(table.ReportDestinations(&first), S_OK);
        ASSERT_EQ(table.ReportDestinations(&second), S_OK);
    }
    done.store(true);
    play.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
