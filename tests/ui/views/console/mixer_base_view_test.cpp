// The console's strip panes: a pane of simple strips over a real layout manager and a fake console
// frame, driven with Qt's mouse and keys: layout, painting, hints, focus scrolling, the keyboard
// walk, strip drags, the saved state and the meter ticks from the program's timer thread.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "foundation/threads/schedule_thread.h"
#include "platform/com/stream.h"
#include "platform/system/clock.h"
#include "platform/ui/cdc.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/framework/nw_test_host.h"
#include "tests/ui/views/console/console_fakes.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_manager.h"

namespace {

using console_test::FakeFrame;

constexpr GUID kPaneFaderId = platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D");

// A strip of 55, 76 or 92 pixels with two controls in its upper part and the rest empty.
class PaneStrip final : public CMixerBaseStrip {
public:
    PaneStrip(IMixerStripPane* pane, UINT id, std::vector<std::string>* log) : CMixerBaseStrip(pane, nullptr, id), log_(log) {}
    HRESULT GetStripClassId(GUID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    int GetStripWidth(int state) override { return state == 0 ? 55 : state == 2 ? 92 : 76; }
    void CreateControls() override {
        CMixerBaseStrip::CreateControls();
        first = new nw_test::NwTestControl(this, RECT{5, 10, 45, 30});
        second = new nw_test::NwTestControl(this, RECT{5, 40, 45, 60});
        for (CNWControl* c : {static_cast<CNWControl*>(first), static_cast<CNWControl*>(second)}) {
            c->EnableInput(1);
            c->SetVisible(1);
            AddControl(c, TRUE, FALSE);
        }
        SetControlIdentity(second, kPaneFaderId);
    }
    void OnMixerHint(int code) override { log_->push_back(std::to_string(GetStripId()) + ":" + std::to_string(code)); }
    void UpdateMeters() override { ++meterPolls; }
    nw_test::NwTestControl* first = nullptr;
    nw_test::NwTestControl* second = nullptr;
    int meterPolls = 0;

private:
    std::vector<std::string>* log_;
};

// A pane whose strips are the ids it is given; moves are logged.
class PaneUnderTest final : public CMixerBaseView {
public:
    HRESULT RebuildStrips() override {
        PaneStripsHold hold(m_lock);
        DestroyAllStrips();
        for (std::int32_t id : ids) {
            auto* s = new PaneStrip(this, static_cast<UINT>(id), &hints);
            s->CreateStrip(this, RECT{0, 0, 0, 0}, 0);
            m_strips.push_back(s);
        }
        LayoutStrips(TRUE);
        return S_OK;
    }
    void MoveStrip(int from, int to) override { moves.emplace_back(from, to); }
    PaneStrip* At(int i) { return static_cast<PaneStrip*>(m_strips[static_cast<std::size_t>(i)]); }
    using CMixerBaseView::OnScheduleTimer;
    std::vector<std::int32_t> ids;
    std::vector<std::string> hints;
    std::vector<std::pair<int, int>> moves;

private:
    struct PaneStripsHold {
        explicit PaneStripsHold(CRecursiveLock& l) : lock(l) { lock.Enter(); }
        ~PaneStripsHold() { lock.Leave(); }
        CRecursiveLock& lock;
    };
};

struct PaneColours final : IScreenColorTable {
    COLORREF GetColorFromTable(int index) override { return RGB(index, 200, 40); }
};

class MixerPaneTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        SetScreenColorTable(&colours);
        frame.area = RECT{0, 0, 76, 300};
        top.CreateEx(0, nullptr, u"console", WS_POPUP | WS_VISIBLE, RECT{40, 40, 340, 400}, nullptr, 0);
        pane = new PaneUnderTest();  // a view deletes itself with its window
        pane->AttachFrame(&frame, &manager);
        ASSERT_TRUE(pane->Create(nullptr, u"pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 300}, &top, 1));
    }
    void TearDown() override {
        pane->DestroyWindow();
        pane = nullptr;
        top.DestroyWindow();
        SetScreenColorTable(nullptr);
        vexil_test::UiAppTest::TearDown();
    }
    // Strips for the ids, registered with the manager (width state 1, shown).
    void Fill(std::vector<std::int32_t> ids, std::vector<std::int32_t> hidden = {}) {
        for (std::int32_t id : ids) {
            const BOOL shown = std::find(hidden.begin(), hidden.end(), id) == hidden.end();
            manager.RegisterStrip(id, MIXSTRIPREC{1, shown, 2, 0}, DefaultMeterOpts(2), nullptr, nullptr);
        }
        pane->ids = std::move(ids);
        pane->RebuildStrips();
        pane->UpdateScrollSizes();
        nw_test::nwPumpAll();
    }
    QWidget* PaneWidget() { return platform::ui::qt::widgetOf(pane->GetSafeHwnd()); }
    QWidget* StripWidget(int i) { return platform::ui::qt::widgetOf(pane->At(i)->GetSafeHwnd()); }
    COLORREF PanePixel(int x, int y) {
        pane->Invalidate(TRUE);
        pane->UpdateWindow();
        CClientDC dc(pane);
        return ::GetPixel(dc.GetSafeHdc(), x, y);
    }

    PaneColours colours;
    FakeFrame frame;
    CMixerManager manager{&frame};
    CWnd top;
    PaneUnderTest* pane = nullptr;
};

TEST_F(MixerPaneTest, AnEmptyPaneHasNoLayoutFillsItsWidthAndFindsNoStrip) {
    pane->UpdateScrollSizes();
    EXPECT_EQ(pane->GetTotalSize().cx, 0);
    EXPECT_EQ(pane->StripIndexAtX(0), -1);
    EXPECT_EQ(pane->GetActiveStrip(), nullptr);
    pane->LayoutStrips(TRUE);
    CMixerBaseView plain;
    EXPECT_EQ(plain.RebuildStrips(), E_ACCESSDENIED);
    const COLORREF bg = pane->GetBackgroundColour();
    EXPECT_EQ(PanePixel(1, 5), bg);
    EXPECT_EQ(PanePixel(198, 290), bg);
}

TEST_F(MixerPaneTest, StripsSitSideBySideHiddenOnesTakeNoRoomAndTheRestIsFilled) {
    Fill({1, 2, 3}, {2});
    RECT r{};
    pane->At(0)->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 76);
    EXPECT_FALSE(pane->At(1)->IsWindowVisible());
    EXPECT_EQ(pane->GetTotalSize().cx, 152);
    EXPECT_EQ(pane->StripIndexAtX(75), 0);
    EXPECT_EQ(pane->StripIndexAtX(76), 2);  // the hidden strip counts in the index only
    EXPECT_EQ(pane->StripIndexAtX(152), -1);
    EXPECT_EQ(pane->ShownStripAt(1), 2);
    EXPECT_EQ(pane->ShownStripAt(2), -1);
    EXPECT_EQ(pane->IndexOfStrip(pane->At(2), TRUE), 1);
    EXPECT_EQ(pane->IndexOfStrip(pane->At(1), TRUE), -1);
    // Right of the last shown strip the pane's own colour; over a strip not.
    EXPECT_EQ(PanePixel(160, 100), pane->GetBackgroundColour());
}

TEST_F(MixerPaneTest, HintsReachTheStripsByKeyAndSomeReachNone) {
    Fill({1, 2});
    pane->OnUpdate(nullptr, 5, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(2)));
    pane->OnUpdate(nullptr, 12, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    for (int hint : {36, 38, 39, 40})
        pane->OnUpdate(nullptr, hint, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    EXPECT_EQ(pane->hints, (std::vector<std::string>{"2:5", "1:12", "2:12"}));

    // Hint 19 of an unknown id changes nothing; of a known one it destroys that strip.
    pane->SetActiveStrip(pane->At(1), FALSE);
    pane->OnUpdate(nullptr, 19, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(7)));
    EXPECT_EQ(pane->GetStrips().size(), 2u);
    pane->OnUpdate(nullptr, 19, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(2)));
    ASSERT_EQ(pane->GetStrips().size(), 1u);
    EXPECT_EQ(pane->GetStrips()[0]->GetStripId(), 1u);
    EXPECT_EQ(pane->GetActiveStrip(), nullptr);
}

TEST(MixerPanePeriods, TheSettingsAreKeptWithinTheirLimits) {
    struct Row {
        int setting;
        std::uint32_t meter;
        std::uint32_t eq;
    };
    for (const Row& r : {Row{40, 50, 50}, Row{600, 500, 600}, Row{20, 50, 50}, Row{5000, 500, 1000}, Row{-1, 500, 1000}}) {
        EXPECT_EQ(CMixerBaseView::MeterPeriodFromSetting(r.setting), r.meter) << r.setting;
        EXPECT_EQ(CMixerBaseView::EqPeriodFromSetting(r.setting), r.eq) << r.setting;
    }
}

TEST_F(MixerPaneTest, FocusScrollsOnlyWhenMoreThanAQuarterOfTheStripIsHidden) {
    Fill({1, 2, 3, 4, 5});
    pane->ScrollToPosition(POINT{19, 0});
    pane->OnStripControlFocus(pane->At(0));
    EXPECT_EQ(pane->GetScrollPosition().x, 19);
    pane->ScrollToPosition(POINT{96, 0});  // strip 1 shows from x -20
    pane->OnStripControlFocus(pane->At(1));
    EXPECT_EQ(pane->GetScrollPosition().x, 20);
    pane->ScrollToPosition(POINT{20, 0});
    pane->OnStripControlFocus(pane->At(0));
    EXPECT_EQ(pane->GetScrollPosition().x, 0);  // not below 0
    // On the right: the fifth strip ends at 380 of a 200-pixel client.
    pane->OnStripControlFocus(pane->At(4));
    EXPECT_EQ(pane->GetScrollPosition().x, 76);
}

TEST_F(MixerPaneTest, APressOnEmptyStripAreaStartsADragAndTheDropMovesTheStrip) {
    Fill({1, 2, 3});
    // A press on a control focuses it and starts no drag.
    QTest::mousePress(StripWidget(0), Qt::LeftButton, {}, QPoint(20, 20));
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetDragState(), 0);
    EXPECT_EQ(pane->At(0)->GetFocusControl(), pane->At(0)->first);
    EXPECT_EQ(pane->GetActiveStrip(), pane->At(0));
    QTest::mouseRelease(StripWidget(0), Qt::LeftButton, {}, QPoint(20, 20));
    nw_test::nwPumpAll();

    // A 2-pixel drag moves nothing.
    QTest::mousePress(StripWidget(0), Qt::LeftButton, {}, QPoint(30, 200));
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetDragState(), 1);
    QTest::mouseMove(PaneWidget(), QPoint(32, 200));
    nw_test::nwPumpAll();
    QTest::mouseRelease(PaneWidget(), Qt::LeftButton, {}, QPoint(32, 200));
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetDragState(), 0);
    EXPECT_TRUE(pane->moves.empty());

    // Dragging onto itself moves nothing; onto the third strip it moves 0 to 2.
    auto drag = [&](int toX) {
        QTest::mousePress(StripWidget(0), Qt::LeftButton, {}, QPoint(30, 200));
        nw_test::nwPumpAll();
        QTest::mouseMove(PaneWidget(), QPoint(40, 200));
        nw_test::nwPumpAll();
        QTest::mouseMove(PaneWidget(), QPoint(toX, 200));
        nw_test::nwPumpAll();
        const int under = toX / 76;
        const bool highlighted = under < static_cast<int>(pane->GetStrips().size()) &&
                                 pane->GetStrips()[static_cast<std::size_t>(under)]->IsHighlighted();
        QTest::mouseRelease(PaneWidget(), Qt::LeftButton, {}, QPoint(toX, 200));
        nw_test::nwPumpAll();
        return highlighted;
    };
    EXPECT_TRUE(drag(50));
    EXPECT_TRUE(pane->moves.empty());
    EXPECT_TRUE(drag(170));
    EXPECT_EQ(pane->moves, (std::vector<std::pair<int, int>>{{0, 2}}));
    for (CMixerBaseStrip* s : pane->GetStrips())
        EXPECT_FALSE(s->IsHighlighted());
    // Released right of every strip: no move.
    pane->OnUpdate(nullptr, 19, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(3)));
    pane->moves.clear();
    EXPECT_FALSE(drag(180));
    EXPECT_TRUE(pane->moves.empty());
}

TEST_F(MixerPaneTest, TheKeyboardWalksControlsAndStripsAndWraps) {
    Fill({1, 2, 3}, {2});
    pane->SetActiveStrip(pane->At(2), FALSE);
    pane->At(2)->SetFocusControl(pane->At(2)->second, FALSE);
    pane->SetFocus();
    // Tab on the last control of the last shown strip goes to the first shown strip's first control.
    QTest::keyClick(PaneWidget(), Qt::Key_Tab);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetActiveStrip(), pane->At(0));
    EXPECT_EQ(pane->At(0)->GetFocusControl(), pane->At(0)->first);
    EXPECT_TRUE(pane->At(0)->IsActive());
    EXPECT_FALSE(pane->At(2)->IsActive());
    QTest::keyClick(PaneWidget(), Qt::Key_Tab);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->At(0)->GetFocusControl(), pane->At(0)->second);
    // Ctrl+Right: the same control (by its identity) on the next shown strip.
    QTest::keyClick(PaneWidget(), Qt::Key_Right, Qt::ControlModifier);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetActiveStrip(), pane->At(2));
    EXPECT_EQ(pane->At(2)->GetFocusControl(), pane->At(2)->second);
    // Shift+Tab back from the first control of strip 3 lands on strip 1's last control.
    pane->At(2)->SetFocusControl(pane->At(2)->first, FALSE);
    QTest::keyClick(PaneWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->GetActiveStrip(), pane->At(0));
    EXPECT_EQ(pane->At(0)->GetFocusControl(), pane->At(0)->second);
}

// The state record's bytes, little-endian words.
std::vector<std::uint8_t> PaneStateBytes(const std::vector<std::int32_t>& words) {
    std::vector<std::uint8_t> b;
    for (std::int32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i)));
    return b;
}

std::vector<std::uint8_t> StreamBytes(IStream* s) {
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    s->Read(b.data(), static_cast<ULONG>(b.size()), &got);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return b;
}

TEST_F(MixerPaneTest, TheStateIs84BytesAndTheMainsPaneKeepsValidRecords) {
    pane->SetWidthState(2);
    METEROPTS a{{1, 2, 3, 4, 5, 2, -1}};
    METEROPTS b{{7, 8, 9, 10, 11, 1, -1}};
    pane->SetMeterOpts(&a);
    pane->SetMeterOpts2(&b);
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), S_OK);
    {
        CFile file(stream.Get());
        EXPECT_EQ(pane->SaveState(&file, 0), 1);
    }
    ASSERT_EQ(StreamBytes(stream.Get()).size(), 84u);
    EXPECT_EQ(StreamBytes(stream.Get()),
              PaneStateBytes({2, 1, 2, 3, 4, 5, 2, -1, 7, 8, 9, 10, 11, 1, -1, -1, -1, -1, -1, -1, -1}));

    // A mains pane loading a record whose first meter record has the defaults (word 5 is 0)
    // keeps its own; a valid second record is taken.
    METEROPTS mains = DefaultMeterOpts(3);
    pane->SetMeterOpts(&mains);
    const std::vector<std::uint8_t> loaded =
        PaneStateBytes({0, 2, 5, 0, 3, 1, 0, -1, 6, 6, 6, 6, 6, 3, -1, -1, -1, -1, -1, -1, -1});
    platform::com::ComPtr<IStream> in;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, in.GetAddressOf()), S_OK);
    in->Write(loaded.data(), static_cast<ULONG>(loaded.size()), nullptr);
    LARGE_INTEGER zero{};
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    {
        CFile file(in.Get());
        EXPECT_EQ(pane->LoadState(&file), 1);
    }
    METEROPTS got{}, got2{};
    pane->GetMeterOpts(&got);
    pane->GetMeterOpts2(&got2);
    EXPECT_EQ(std::vector<std::int32_t>(got.f, got.f + 7), std::vector<std::int32_t>(mains.f, mains.f + 7));
    EXPECT_EQ(std::vector<std::int32_t>(got2.f, got2.f + 7), (std::vector<std::int32_t>{6, 6, 6, 6, 6, 3, -1}));
    EXPECT_EQ(pane->GetDefaultWidthMode(), 0);

    // A short state keeps the records as they were.
    platform::com::ComPtr<IStream> cut;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, cut.GetAddressOf()), S_OK);
    cut->Write(loaded.data(), 40, nullptr);
    cut->Seek(zero, STREAM_SEEK_SET, nullptr);
    {
        CFile file(cut.Get());
        pane->LoadState(&file);
    }
    pane->GetMeterOpts2(&got2);
    EXPECT_EQ(got2.f[0], 6);
    EXPECT_EQ(pane->GetMeterOpts(nullptr), E_POINTER);
}

// Waits until the timer thread has seen every change and sleeps in its timed wait.
void PaneSettle(const CScheduleThread& thread, const platform::ManualClock& clock) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!thread.HasSeenAllChanges() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.awaitTimedWaiters(1);
}

// Lets ms pass and waits for the timer thread's pass over the due timers.
void PaneTick(const CScheduleThread& thread, platform::ManualClock& clock, std::uint64_t ms) {
    PaneSettle(thread, clock);
    const std::uint64_t passes = thread.GetPassCount();
    clock.advance(ms);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread.GetPassCount() <= passes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PaneSettle(thread, clock);
}

TEST_F(MixerPaneTest, MeterTicksPollTheOnScreenStripsAndSkipWhileTheListIsHeld) {
    Fill({1, 2, 3, 4});  // the fourth strip lies beyond the 200-pixel client
    platform::ManualClock clock(1000);
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    ASSERT_EQ(pane->StartMeterTimer(), S_OK);
    EXPECT_EQ(pane->StartMeterTimer(), S_FALSE);
    PaneTick(thread, clock, 50);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->At(0)->meterPolls, 1);
    EXPECT_EQ(pane->At(2)->meterPolls, 1);
    EXPECT_EQ(pane->At(3)->meterPolls, 0);
    // Held by the UI thread: the timer thread's tick is skipped.
    pane->GetStripListLock().Enter();
    PaneTick(thread, clock, 50);
    pane->GetStripListLock().Leave();
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->At(0)->meterPolls, 1);
    // Several ticks before the UI thread looks post one message.
    PaneTick(thread, clock, 50);
    PaneTick(thread, clock, 50);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->At(0)->meterPolls, 2);
    {
        // Stopping sleeps a millisecond of the test's clock: a helper lets the time pass.
        std::atomic<bool> stopped{false};
        std::thread helper([&] {
            while (!stopped.load()) {
                clock.advance(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(pane->StopMeterTimer(), S_OK);
        stopped.store(true);
        helper.join();
    }
    EXPECT_EQ(pane->StopMeterTimer(), S_FALSE);
    clock.advance(100);
    nw_test::nwPumpAll();
    EXPECT_EQ(pane->At(0)->meterPolls, 2);
    if (started)
        thread.Stop();
}

}  // namespace

namespace {

// The timer thread ticks every 50 ms of real time while the UI thread rebuilds the strip list
// again and again (strips made and destroyed, as buses come and go) and drains the meter
// messages: no tick may see a half-built list.
class MixerPaneStress : public MixerPaneTest {
protected:
    // Handles a tick's meter message as the queue would, without running the window layer's
    // event loop (whose own threads the race detector cannot see into).
    int PumpMeterMessages() {
        if (!pane->IsMeterTickPending())
            return 0;
        pane->SendMessage(CMixerBaseView::MeterMessage(), 0, 0);
        return 1;
    }
};

TEST_F(MixerPaneStress, MeterTicksAgainstStripRebuilds) {
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    ASSERT_EQ(pane->StartMeterTimer(), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto limit = until + std::chrono::seconds(20);
    int round = 0;
    int messages = 0;
    while (std::chrono::steady_clock::now() < until || (messages < 3 && std::chrono::steady_clock::now() < limit)) {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < 1 + round % 4; ++i)
            ids.push_back(10 * round + i);
        for (std::int32_t id : ids)
            manager.RegisterStrip(id, MIXSTRIPREC{1, 1, 2, 0}, DefaultMeterOpts(2), nullptr, nullptr);
        pane->ids = ids;
        pane->RebuildStrips();
        messages += PumpMeterMessages();
        ++round;
        // The user-interface thread lets go of the list between rebuilds, as it does between
        // messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(pane->StopMeterTimer(), S_OK);
    PumpMeterMessages();
    if (started)
        thread.Stop();
    EXPECT_GT(round, 1);
    EXPECT_GE(messages, 3);
}

}  // namespace
