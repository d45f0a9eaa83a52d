// The engine's queues as plug-ins see them: an effect and a soft synth that
// reach events, messages and buffers only through the plug-in interfaces,
// called the way the engine calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "interfaces/mfx_filters.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"
#include "tests/support/fake_mfx_plugins.h"

// Fields of the packed records are read through unary plus, which copies
// them: the test macros take references, and none may bind to a misaligned
// field.

namespace {

using platform::com::ComPtr;
using vexil_test::FakeMfxEffect;
using vexil_test::FakeMfxSoftSynth;

CEvent At(CEvent e, std::int32_t tick) {
    e.SetTick(tick);
    return e;
}

TEST(MfxPluginExchange, AnEffectCarriesEventsAndBuffersBetweenQueuesOfTwoFactories) {
    ComPtr<CMidiEventQueue> input = CMidiEventQueue::Create(nullptr, 16);
    ComPtr<CMidiEventQueue> output = CMidiEventQueue::Create(nullptr, 16);
    ASSERT_NE(input->GetFactory(), output->GetFactory());
    CEvent note(CEvent::NOTE);
    const std::uint8_t sysx[] = {0xF0, 0x41, 0x10, 0xF7};
    ASSERT_TRUE(input->PushSeqEvent(At(note, 10), 1));
    ASSERT_TRUE(input->PushSeqEvent(At(CEvent(CEvent::SYSXDATA, sysx, sizeof sysx), 20), 1));
    ASSERT_TRUE(input->PushSeqEvent(At(CEvent(CEvent::TEXT, u"Chorus"), 30), 1));
    ASSERT_TRUE(input->PushSeqEvent(At(note, 100), 1));  // after the window

    ComPtr<FakeMfxEffect> fake = platform::com::MakeComObject<FakeMfxEffect>();
    fake->transpose = 12;
    IMfxEventFilter* effect = fake.Get();
    ASSERT_EQ(effect->OnEvents(0, 99, input.Get(), output.Get()), S_OK);

    ASSERT_EQ(output->GetEventCount(), 3);
    EXPECT_EQ(+output->GetRecord(0)->note.key, 72);
    EXPECT_EQ(+output->GetRecord(0)->port, 1);
    // The buffers now belong to the output queue's factory.
    const CEvent copied = output->GetAsSeqEvent(1);
    ASSERT_EQ(copied.GetSysxLength(), sizeof sysx);
    EXPECT_EQ(std::memcmp(copied.GetSysxData(), sysx, sizeof sysx), 0);
    EXPECT_EQ(output->GetAsSeqEvent(2).GetText().str(), u"Chorus");
    void* data = nullptr;
    EXPECT_EQ(input->GetFactory()->GetPointer(output->GetRecord(2)->buffer, &data, nullptr),
              E_INVALIDARG);
}

TEST(MfxPluginExchange, LiveInputThroughAnEffectAndIntoASynth) {
    ComPtr<CMidiDataQueue> a = CMidiDataQueue::Create(128);
    ComPtr<CMidiDataQueue> b = CMidiDataQueue::Create(128);
    for (const MfxMessage& m : {MfxMessage{5, 0x90, 60, 100, 0}, MfxMessage{3, 0xB0, 64, 127, 0},
                                MfxMessage{9, 0x80, 60, 0, 0}})
        ASSERT_EQ(a->AddMessage(&m), S_OK);

    ComPtr<FakeMfxEffect> fake = platform::com::MakeComObject<FakeMfxEffect>();
    fake->transpose = -2;
    IMfxEventFilter* effect = fake.Get();
    ASSERT_EQ(effect->OnInput(a.Get(), b.Get()), S_OK);

    ComPtr<FakeMfxSoftSynth> synthFake = platform::com::MakeComObject<FakeMfxSoftSynth>();
    IMfxSoftSynth* synth = synthFake.Get();
    ASSERT_EQ(synth->OnInput(b.Get(), -1), S_OK);
    ASSERT_EQ(synthFake->received.size(), 3u);
    EXPECT_EQ(synthFake->lastTrack, -1);
    EXPECT_EQ(+synthFake->received[0].status, 0xB0);  // time order: 3, 5, 9
    EXPECT_EQ(+synthFake->received[0].data1, 64);     // controllers keep their number
    EXPECT_EQ(+synthFake->received[1].data1, 58);
    EXPECT_EQ(+synthFake->received[2].data1, 58);

    ComPtr<CMidiEventQueue> events = CMidiEventQueue::Create(nullptr, 8);
    ASSERT_EQ(events->AddTwoState(true, 7, 1), S_OK);
    ASSERT_EQ(synth->OnEvents(0, 99, 4, events.Get()), S_OK);
    ASSERT_EQ(synthFake->played.size(), 1u);
    EXPECT_EQ(+synthFake->played[0].type, kMfxTwoState);
    EXPECT_EQ(synthFake->lastTrack, 4);
}

}  // namespace
