// The console's bus pane under load: its meter ticks run on the program's timer thread while the
// user-interface thread inserts and deletes buses (each change rebuilding the pane's strips, whose
// meters the ticks read) and handles the ticks' meter messages. No tick may meet a strip list half
// rebuilt; the pane ends with one strip per bus. Built for the race detector as well.
#include "tests/ui/views/console/console_window_fixture.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "foundation/threads/schedule_thread.h"
#include "tests/support/fake_vu_meter.h"
#include "ui/views/console/mixer_base_view.h"

namespace {

class ConsoleBusMeterStress : public console_window_test::ConsoleWindowTest {
protected:
    // Handles a tick's meter message as the queue would, without running the window layer's
    // event loop (whose own threads the race detector cannot see into).
    static int HandleMeterTick(CMixerBaseView* pane) {
        if (!pane->IsMeterTickPending())
            return 0;
        pane->SendMessage(CMixerBaseView::MeterMessage(), 0, 0);
        return 1;
    }
    // Every tap point meters this client; it outlives the console.
    vexil_test::FakeVUMeter meter_;
};

TEST_F(ConsoleBusMeterStress, MeterTicksAgainstBusInsertionAndDeletion) {
    NewProject(1, 0);
    for (std::uint32_t point = 0; point < 8; ++point)
        graph_->meterAtPoint[point] = &meter_;
    meter_.SetAll(-6.0f, -9.0f, -6.0f, -6.0f);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 950, SWP_NOZORDER);
    Pump();
    CMixerBaseView* pane = frame->GetBusPane();
    ASSERT_NE(pane, nullptr);
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    const HRESULT timer = pane->StartMeterTimer();
    ASSERT_TRUE(timer == S_OK || timer == S_FALSE) << std::hex << timer;

    std::deque<std::int32_t> buses;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto limit = until + std::chrono::seconds(20);
    int round = 0, messages = 0;
    while (std::chrono::steady_clock::now() < until || (messages < 3 && std::chrono::steady_clock::now() < limit)) {
        // Two buses in, one out: the list grows and shrinks from both ends.
        if (round % 3 != 2 || buses.empty()) {
            buses.push_back(graph_->AddBus(0, 0, u"Stress")->id);
        } else {
            ASSERT_EQ(graph_->DeleteBus(buses.front()), S_OK);
            buses.pop_front();
        }
        doc_->Notify(nullptr, 21, -1);
        messages += HandleMeterTick(pane);
        ++round;
        // The user-interface thread lets go of the list between changes, as between messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const int polls = meter_.polls;
    EXPECT_EQ(pane->StopMeterTimer(), S_OK);
    HandleMeterTick(pane);
    if (started)
        thread.Stop();
    EXPECT_GT(round, 3);
    EXPECT_GE(messages, 3);
    EXPECT_GT(polls, 0) << "the ticks read the strips' meters";
    EXPECT_EQ(pane->GetStrips().size(), buses.size());
    for (CMixerBaseStrip* s : pane->GetStrips())
        EXPECT_NE(std::find(buses.begin(), buses.end(), static_cast<std::int32_t>(s->GetStripId())), buses.end());
}

}  // namespace
