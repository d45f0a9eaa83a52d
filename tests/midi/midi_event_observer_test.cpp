// Live input as an event observer sees it: which short messages become
// events, RPN controller runs folded into one parameter event and a
// data-entry low byte merged into it, and only whole system-exclusive
// messages delivered.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/core/seq_options.h"
#include "midi/input/midi_event_observer.h"
#include "midi/translate/rpn_translator.h"
#include "model/events/event.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Packed short messages and raw system-exclusive buffers go straight into the observer, which
// calls OnEvent only for input it turns into an event. The collector keeps those events in arrival
// order, so a test checks both what was delivered and how often. Nothing empties the list between
// sends except an explicit clear, and the RPN test relies on that to see the first and the merged
// delivery side by side.
class EoCollector final : public CMidiInputMonitor::CEventObserver {
public:
    void OnEvent(const CEvent& event) override { events.push_back(event); }
    std::vector<CEvent> events;
};

// Status goes in the low byte, then the two data bytes: 0x93, 60, 100 packs to 0x643C93.
std::uint32_t EoMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    return status | std::uint32_t{d1} << 8 | std::uint32_t{d2} << 16;
}

class MidiEventObserverTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the scoped folder already exists when the option
    // is set. Clearing the cache here and in the destructor keeps one test's translations out of
    // the next.
    MidiEventObserverTest() {
        SetSeqOptionInt(u"TranslateRPN", 1);
        ClearRpnTranslationCache();
    }
    ~MidiEventObserverTest() override { ClearRpnTranslationCache(); }
    void Send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t time = 0) {
        MidiInputRecord record;
        record.time = time;
        observer.OnShortMsg(EoMsg(status, d1, d2), &record);
    }

    vexil_test::ScopedConfigFolder home;
    EoCollector observer;
};

TEST_F(MidiEventObserverTest, ChannelMessagesThatBecomeEvents) {
    struct Case {
        std::uint8_t status, d1, d2;
        bool delivered;
        std::uint8_t kind;
    };
    // A note-on with velocity 0 is dropped just like the real note-off below it, and controller
    // 123 is dropped although controller 7 passes.
    const Case cases[] = {
        {0x93, 60, 100, true, CEvent::NOTE},   {0x93, 60, 0, false, 0},
        {0x83, 60, 64, false, 0},              {0xA1, 61, 30, true, CEvent::KEYAFT},
        {0xB2, 7, 90, true, CEvent::CONTROL},  {0xB2, 123, 0, false, 0},
        {0xC4, 5, 0, false, 0},                {0xD5, 44, 0, true, CEvent::CHANAFT},
        {0xE6, 0x10, 0x50, true, CEvent::WHEEL}, {0xF8, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        observer.events.clear();
        Send(c.status, c.d1, c.d2);
        ASSERT_EQ(observer.events.size(), c.delivered ? 1u : 0u) << std::hex << int(c.status);
        if (!c.delivered)
            continue;
        const CEvent& e = observer.events[0];
        EXPECT_EQ(e.GetKind(), c.kind);
        EXPECT_EQ(e.GetChannel(), c.status & 0x0F);
        EXPECT_EQ(e.GetTick(), 0);
    }
    observer.events.clear();
    Send(0x90, 64, 101);
    ASSERT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(observer.events[0].GetKey(), 64);
    EXPECT_EQ(observer.events[0].GetVelocity(), 101);
}

TEST_F(MidiEventObserverTest, AnRpnRunIsOneEventAndTheLowByteMergesIntoIt) {
    // Controllers 101 and 100 select parameter 0 x 128 + 5 = 5; controller 6 then supplies the
    // high data byte, 1 x 128 = 128.
    Send(0xB1, 101, 0, 10);
    Send(0xB1, 100, 5, 10);
    Send(0xB1, 6, 1, 10);
    ASSERT_EQ(observer.events.size(), 1u);  // one RPN, not three controllers
    EXPECT_EQ(observer.events[0].GetKind(), CEvent::RPN);
    EXPECT_EQ(observer.events[0].GetControlNumber(), 5);
    EXPECT_EQ(observer.events[0].GetControlValue(), 128);
    // The low byte arrives at a later time and still joins the earlier value: 128 + 3 = 131.
    Send(0xB1, 38, 3, 20);
    ASSERT_EQ(observer.events.size(), 2u);  // delivered again, merged
    EXPECT_EQ(observer.events[1].GetKind(), CEvent::RPN);
    EXPECT_EQ(observer.events[1].GetControlNumber(), 5);
    EXPECT_EQ(observer.events[1].GetControlValue(), 131);
}

TEST_F(MidiEventObserverTest, OnlyWholeSystemExclusiveMessagesAreDelivered) {
    const std::uint8_t whole[] = {0xF0, 0x43, 0x10, 0xF7};
    const std::uint8_t open[] = {0xF0, 0x43, 0x10};
    const std::uint8_t headless[] = {0x43, 0x10, 0xF7};
    observer.OnSysx(open, sizeof open, nullptr);
    observer.OnSysx(headless, sizeof headless, nullptr);
    // The bytes are complete but the length is zero, so the length passed in must decide.
    observer.OnSysx(whole, 0, nullptr);
    EXPECT_TRUE(observer.events.empty());
    observer.OnSysx(whole, sizeof whole, nullptr);
    ASSERT_EQ(observer.events.size(), 1u);
    EXPECT_EQ(observer.events[0].GetKind(), CEvent::SYSXDATA);
    EXPECT_EQ(observer.events[0].GetSysxLength(), sizeof whole);
}

}  // namespace
