// The meter tick of the strip view on the program's timer thread while the user-interface
// thread rebuilds the strips over and over: the tick only tries the strip-list lock and reads
// the strips' on-screen flags, so nothing races.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/ui/views/track/strip_view_fixture.h"

namespace strip_test {
namespace {

class StripViewStress : public StripViewTest {
protected:
    bool PaintOnSetUp() override { return false; }
};

TEST_F(StripViewStress, RebuildsAgainstMeterTicks) {
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    ASSERT_EQ(view->StartMeterTimer(), S_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    const auto limit = end + std::chrono::seconds(20);
    int rebuilds = 0;
    while (std::chrono::steady_clock::now() < end ||
           (view->ticks.load() < 3 && std::chrono::steady_clock::now() < limit)) {
        view->Build(doc.get());
        ++rebuilds;
    }
    view->StopMeterTimer();
    EXPECT_EQ(view->GetMeterTimerId(), 0u);
    if (started)
        thread.Stop();
    EXPECT_GT(rebuilds, 1);
    EXPECT_GE(view->ticks.load(), 3);
    EXPECT_EQ(view->GetStrips().size(), 4u);
}

}  // namespace
}  // namespace strip_test
