// The records that other threads read while the user-interface thread edits
// them: the MIDI input thread asks a track's input filter what it accepts and
// the play thread routes plug-in output through the destination table, while
// the user-interface thread edits the filter and plug-ins report new
// destinations. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/project/destinations.h"
#include "model/seq/midi_input_filter.h"
#include "tests/model/project_record_io.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_midi_engine.h"

namespace {

using vexil_test::FakeEventQueue;
using vexil_test::FakeRouter;

constexpr int kReaderRounds = 20000;
constexpr int kEditorRounds = 2000;

TEST(ProjectRecordsStress, ReadersNeverSeeAHalfMadeFilterOrTable) {
    vexil_test::FakeMidiInPorts engine;
    engine.ports = {{3, 0}, {7, 0}};
    vexil_test::FakeMidiOutPorts out;
    out.availability[1] = 1;

    CMidiInputFilter filter;
    filter.SetChannelMask(3, 0x0001);  // channel 0 of port 3 stays on throughout
    FakeRouter router;
    FakeRouter other;
    CDestinations table(nullptr);  // releases the routers: destroyed before them
    const std::vector<MfxRouterOutput> listA = {{1, 0}, {1, 9}};
    const std::vector<MfxRouterOutput> listB = {{2, 1}, {2, 2}, {2, 3}};
    router.outputs = listA;
    other.outputs = {{1, 9}};
    ASSERT_EQ(table.ReportDestinations(&router), S_OK);
    ASSERT_EQ(table.ReportDestinations(&other), S_OK);

    std::atomic<bool> go{false};
    std::atomic<int> filterFaults{0};
    std::atomic<int> routingFaults{0};

    std::thread input([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kReaderRounds; ++i) {
            if (!filter.Accepts(3, 0) || !filter.Accepts(3, -1))
                ++filterFaults;
            filter.Accepts(7, i % 16);
        }
    });
    std::thread play([&] {
        FakeEventQueue in;
        FakeEventQueue routed;
        MfxEvent note{};
        note.port = 4;
        note.type = 0;
        in.events = {note};
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kReaderRounds; ++i) {
            routed.events.clear();
            if (FAILED(table.RouteEvents(&router, 4, &in, &routed))) {
                ++routingFaults;
                continue;
            }
            // All copies come from one of the two lists the router reports.
            const auto& e = routed.events;
            const bool asA = e.size() == 2 && e[0].port == 1 && e[1].port == 1;
            const bool asB = e.size() == 3 && e[0].port == 2 && e[1].port == 2 && e[2].port == 2;
            if (!asA && !asB)
                ++routingFaults;
        }
    });

    go = true;
    for (int i = 0; i < kEditorRounds; ++i) {
        filter.SetChannelMask(7, std::uint32_t(i) & 0xFFFF);
        filter.AddChannel(3, i % 16);
        filter.RemoveChannel(3, 1 + i % 15);
        if (i % 50 == 0)
            filter.EnableAllInputs();
        router.outputs = (i % 2) ? listB : listA;
        ASSERT_EQ(table.ReportDestinations(&router), S_OK);
        std::int32_t words[7];
        if (SUCCEEDED(table.GetDestination(1, 9, words))) {
            words[1] = i % 128;
            table.SetDestination(1, 9, words);
        }
        if (i % 100 == 0)
            project_records_test::SaveImage(&filter);
    }
    input.join();
    play.join();
    EXPECT_EQ(filterFaults.load(), 0);
    EXPECT_EQ(routingFaults.load(), 0);
}

}  // namespace
