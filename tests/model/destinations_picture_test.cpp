// The play thread routes through a picture of the destinations that the user
// interface may replace meanwhile; the replaced picture is freed on the user
// interface's side, never by the routing call that held it last.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/project/destinations.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_mfx_router.h"

VEXIL_COUNT_ALLOCATIONS()

namespace {

using vexil_test::FakeEventQueue;
using vexil_test::FakeRouter;

// An output queue that, at its first event, hands over to the user-interface
// side and waits until that side says it is done.
class HandOverQueue final : public vexil_test::FakeUnknown<IMfxEventQueue2> {
public:
    std::atomic<int> stage{0};  // 1: the routing call waits; 2: go on
    std::atomic<int> added{0};
    HRESULT Add(const MfxEvent*) override {
        if (added.fetch_add(1) == 0) {
            stage.store(1);
            while (stage.load() != 2)
                std::this_thread::yield();
        }
        return S_OK;
    }
    HRESULT GetCount(std::int32_t* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetAt(std::int32_t, MfxEvent*) override { return E_INVALIDARG; }
    HRESULT GetBufferFactory(IMfxBufferFactory**) override { return E_NOTIMPL; }
};

TEST(DestinationsPicture, ARoutingCallThatOutlivesItsPictureFreesNothing) {
    FakeRouter router;
    router.outputs = {{1, 0}, {2, 9}};
    CDestinations table(nullptr);
    ASSERT_EQ(table.ReportDestinations(&router), S_OK);
    FakeEventQueue in;
    MfxEvent note{};
    note.port = 4;
    note.payload[0] = 60;
    in.events = {note, note};
    HandOverQueue out;

    HRESULT routed = E_FAIL;
    std::uint64_t freedByRouting = ~std::uint64_t{0};
    std::thread play([&] {
        const std::uint64_t before = vexil_test::FreesOnThisThread();
        routed = table.RouteEvents(&router, 4, &in, &out);
        freedByRouting = vexil_test::FreesOnThisThread() - before;
    });
    while (out.stage.load() != 1)
        std::this_thread::yield();
    // The user replaces the picture the routing call holds, twice.
    const std::int32_t patch5[7] = {-1, 5, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 0, patch5), S_OK);
    ASSERT_EQ(table.SetDestination(2, 9, patch5), S_OK);
    out.stage.store(2);
    play.join();

    EXPECT_EQ(routed, S_OK);
    EXPECT_EQ(out.added.load(), 4);  // two notes, each to both pairs
    EXPECT_EQ(freedByRouting, 0u);
}

}  // namespace
