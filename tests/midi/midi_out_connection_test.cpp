// MIDI output connections: live sends captured on a loopback port (offset
// laws, channels, the track's holds), the envelope rendered into a stream
// and an effect event queue (thresholds, forced ends, the recorded range,
// a replaced event), and the track record's tail as hand-written bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "foundation/persist/legacy_file.h"
#include "interfaces/midi_connection_track.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/ports/port_selection.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "platform/com/stream.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/active_time_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_stream_track.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using MoBytes = std::vector<std::vector<std::uint8_t>>;

constexpr GUID kMoController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

// A track whose answers are plain fields, so a test can change one while the connection keeps its
// pointer. In the default state nothing holds sends back, and channel -1 leaves the connection on
// its own channel.
class MoTrack final : public IMidiConnectionTrack {
public:
    std::int32_t channel = -1;
    BOOL inhibited = 0;
    BOOL playable = 0;
    std::uint8_t status = 0;
    BOOL active = 1;
    std::int32_t GetMidiChannel() override { return channel; }
    BOOL IsMidiSendInhibited() override { return inhibited; }
    BOOL IsStripPlayable() override { return playable; }
    std::uint8_t GetStripStatusFlags() override { return status; }
    BOOL IsInActiveProject() override { return active; }
    std::uint32_t GetTrackNumber() override { return 3; }
    HRESULT UpdateTrackRouting() override { return S_OK; }
};

class MidiOutConnectionTest : public testing::Test {
protected:
    // The loopback pair must exist before the output devices are made, and SendLocalOff must be
    // written before InitMidiOutputs reads it. Clearing the log at the end leaves each test with
    // only its own traffic.
    void SetUp() override {
        SetMidiDeviceCore(core.get());
        platform::midi::LoopbackOptions options;
        options.name = u"Out Conn";
        pair = platform::midi::AddLoopbackPair(options);
        CreateMidiOutDevices(0);
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        ASSERT_TRUE(InitMidiOutputs());
        ASSERT_EQ(OpenMidiOutputByName(u"Out Conn"), 1);
        platform::midi::ClearLoopbackLog(pair);
    }
    // Connections are released first, while the ports, the document and the group they work with
    // still exist. The core is withdrawn last.
    void TearDown() override {
        for (IParamConnection* c : made)
            c->Release();
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }

    // Returns the messages logged since the last call and clears the log, so each check covers
    // only the steps right before it. Calling it twice in a row gives an empty list the second
    // time.
    MoBytes Sent() {
        MoBytes out;
        for (const auto& r : platform::midi::LoopbackLog(pair))
            out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pair);
        return out;
    }

    // An enabled controller connection joined to the group.
    template <class C>
    C* Controller(std::uint16_t number, std::uint16_t channel) {
        C* conn = nullptr;
        HRESULT hr;
        // The two classes have separate factory functions, and the choice is made at compile time
        // because each takes a pointer to its own class.
        if constexpr (std::is_same_v<C, CTrackMidiOutConnection>)
            hr =
                CreateTrackMidiOutConnection(&conn, static_cast<IParamConnections*>(&doc), nullptr);
        else
            hr = CreateMidiOutConnection(&conn, static_cast<IParamConnections*>(&doc), nullptr);
        EXPECT_EQ(hr, S_OK);
        // The test owns the reference it was given. Noting it here lets TearDown release it once,
        // so tests must not release it themselves.
        made.push_back(conn);
        GUID type = kMoController;
        conn->Lock(TRUE);
        conn->SetParameterAttributes(&type, number);
        conn->Lock(FALSE);
        conn->SetMessageType(CBaseMidiConnection::MSG_CONTROLLER);
        conn->SetControllerNumber(number);
        conn->SetChannel(channel);
        conn->SetPort(0);
        conn->SetSuspended(0);
        conn->SetConnectionGroup(&group);
        return conn;
    }
    // Both results are set to S_OK along with the numbers, so the group answers for its value and
    // its offset.
    void GroupValues(double value, double offset) {
        group.value = value;
        group.valueResult = S_OK;
        group.offsetValue = offset;
        group.offsetResult = S_OK;
    }

    vexil_test::ScopedConfigFolder home;
    std::unique_ptr<CSeqCore> core = std::make_unique<CSeqCore>();
    std::size_t pair = 0;
    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeParamGroup group{guidOf("11111111-2222-3333-4444-555555555555")};
    std::vector<IParamConnection*> made;
};

// Scales 0 to 1 onto 0 to 127 and rounds to nearest: 0.6 gives 76.2 and so 76, and 0.25 gives
// 31.75 and so 32.
std::uint8_t MoScaled(double v) {
    return static_cast<std::uint8_t>(v * 127 + 0.5);
}

TEST_F(MidiOutConnectionTest, LiveSendsCombineTheOffsetAndPickTheChannel) {
    // The volume position that leaves the gain as it is. Tests on controller 7 use it as the
    // offset when they want the value to go out unchanged.
    const double unity = 101.0 / 127;
    const double raised = CombineFaderPositions(0.6f, 1.0f);
    // If the combined position were close to 0.6, the second case would expect nearly the same
    // byte as the first and prove little.
    ASSERT_GT(raised, 0.65);  // a full fader doubles the gain
    struct Case {
        const char* name;
        std::uint16_t controller;
        double value, offset;
        bool track;
        std::int32_t trackChannel;
        BOOL remote;
        MoBytes sent;
    };
    // Controller 7 combines value and offset as gains, while 91 adds twice the distance from the
    // centre: 0.6 + 2 * 0.2 is 1.0, sent as 127. For 10 an offset of 0.5 is neutral. Every
    // connection has channel 2 of its own, so 0xB2 means that the track's channel was not used.
    const std::vector<Case> cases = {
        {"CC7 at unity offset unchanged", 7, 0.6, unity, false, 0, 0, {{0xB2, 7, 76}}},
        {"CC7 raised by the gain product", 7, 0.6, 1.0, false, 0, 0, {{0xB2, 7, MoScaled(raised)}}},
        {"CC91 0.6 + 2(0.7 - 0.5) held to 1", 91, 0.6, 0.7, false, 0, 0, {{0xB2, 91, 127}}},
        {"CC10 centred offset unchanged", 10, 0.25, 0.5, false, 0, 0, {{0xB2, 10, 32}}},
        {"track channel -1: own channel", 7, 0.6, unity, true, -1, 0, {{0xB2, 7, 76}}},
        {"track channel 5", 7, 0.6, unity, true, 5, 0, {{0xB5, 7, 76}}},
        {"track channel 20 counts as 0", 7, 0.6, unity, true, 20, 0, {{0xB0, 7, 76}}},
        {"remote: own channel, no offset", 91, 0.6, 0.7, true, 5, 1, {{0xB2, 91, 76}}},
    };
    for (const Case& c : cases) {
        GroupValues(c.value, c.offset);
        HRESULT hr;
        if (c.track) {
            MoTrack track;
            track.channel = c.trackChannel;
            auto* conn = Controller<CTrackMidiOutConnection>(c.controller, 2);
            conn->SetTrack(&track);
            conn->SetRemote(c.remote);
            // The argument is 0.0 while the group holds 0.6 or 0.25, so the bytes show that the
            // value is read from the group.
            hr = conn->OnNotify(0.0);
        } else {
            hr = Controller<CMidiOutConnection>(c.controller, 2)->OnNotify(0.0);
        }
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
    }
}

// Held and unbound differ in the result: a suspended or held connection returns S_OK, one without
// a group S_FALSE and an unsupported message type E_NOTIMPL. None of them sends.
TEST_F(MidiOutConnectionTest, NothingIsSentWhenHeldOrUnbound) {
    GroupValues(0.6, 0.5);
    auto* plain = Controller<CMidiOutConnection>(1, 0);
    plain->SetSuspended(1);
    EXPECT_EQ(plain->OnNotify(0.6), S_OK);
    plain->SetSuspended(0);
    plain->SetConnectionGroup(nullptr);
    EXPECT_EQ(plain->OnNotify(0.6), S_FALSE);
    plain->SetConnectionGroup(&group);
    plain->SetMessageType(CBaseMidiConnection::MSG_NOTE_TOGGLE);
    EXPECT_EQ(plain->OnNotify(0.6), E_NOTIMPL);
    EXPECT_EQ(Sent(), MoBytes{});

    MoTrack track;
    auto* conn = Controller<CTrackMidiOutConnection>(1, 0);
    conn->SetTrack(&track);
    // One hold at a time, so each is shown to be enough alone: the inhibit flag, then a playable
    // strip, then bit 0 of the strip's status.
    for (int hold = 0; hold < 3; ++hold) {
        track.inhibited = hold == 0;
        track.playable = hold == 1;
        track.status = hold == 2 ? std::uint8_t{1} : std::uint8_t{0};
        EXPECT_EQ(conn->OnNotify(0.6), S_OK) << hold;
    }
    // Assigns to the same object, so the connection's pointer stays good and all three holds are
    // cleared together.
    track = MoTrack{};
    track.active = 0;  // not the active project: built, remembered, not sent
    EXPECT_EQ(conn->OnNotify(0.6), S_OK);
    // The value is remembered although nothing went out, unlike the refused sends of the track's
    // own messages, which keep the old one.
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.6);
    EXPECT_EQ(Sent(), MoBytes{});
    track.active = 1;
    EXPECT_EQ(conn->OnNotify(0.6), S_OK);
    // The track's channel is -1 here, so the connection's own channel 0 gives 0xB0.
    EXPECT_EQ(Sent(), (MoBytes{{0xB0, 1, 76}}));
}

// The track hands its output connections values to send and target values
// through their MIDI side, in the words the interface lays out.
TEST_F(MidiOutConnectionTest, TheTracksOwnSendsGoOutAtOnceOnTheTracksChannel) {
    MoTrack track;
    track.channel = 5;
    auto* conn = Controller<CTrackMidiOutConnection>(7, 2);
    conn->SetTrack(&track);
    ITrackMidiConnection* side = conn->GetTrackMidiSide();
    // This path sends the given value itself and asks the group for nothing: 0.5 becomes 64. The
    // track's channel 5 replaces the connection's 2.
    EXPECT_EQ(side->SendMessage(MidiConnectionWords::Send(0.5)), S_OK);
    EXPECT_EQ(Sent(), (MoBytes{{0xB5, 7, 64}}));
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.5);

    struct Refusal {
        const char* name;
        double value;
        BOOL suspended, inhibited;
        HRESULT result;
    };
    // A hold is not an error and returns S_OK, while a value outside 0 to 1 is one. NaN has its
    // own case because it compares false with both bounds, so testing only for below 0 or above 1
    // would let it pass.
    const Refusal refusals[] = {
        {"suspended", 0.3, 1, 0, S_OK},
        {"held by the track", 0.3, 0, 1, S_OK},
        {"above 1", 1.5, 0, 0, E_INVALIDARG},
        {"below 0", -0.1, 0, 0, E_INVALIDARG},
        {"not a number", std::nan(""), 0, 0, E_INVALIDARG},
    };
    for (const Refusal& r : refusals) {
        conn->SetSuspended(r.suspended);
        track.inhibited = r.inhibited;
        EXPECT_EQ(side->SendMessage(MidiConnectionWords::Send(r.value)), r.result) << r.name;
        EXPECT_EQ(Sent(), MoBytes{}) << r.name;
        // A refused value must not be remembered, so the 0.5 from the accepted send stays through
        // all five cases.
        EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.5) << r.name;
    }
    conn->SetSuspended(0);
    track.inhibited = 0;
    // Without a track the connection's own channel.
    conn->SetTrack(nullptr);
    EXPECT_EQ(side->SendMessage(MidiConnectionWords::Send(1.0)), S_OK);
    EXPECT_EQ(Sent(), (MoBytes{{0xB2, 7, 127}}));
}

TEST_F(MidiOutConnectionTest, ATargetValueMovesOnlyTheParameterBoundToItsMessage) {
    MoTrack track;
    track.channel = 5;
    auto* conn = Controller<CTrackMidiOutConnection>(7, 2);
    conn->SetTrack(&track);
    ITrackMidiConnection* side = conn->GetTrackMidiSide();
    const auto target = [](std::int32_t kind, std::uint32_t number, double value) {
        return MidiConnectionWords::Target(kind, number, value);
    };
    // The number differs here and the message type in the next line; either is enough for S_FALSE.
    // With both matching, 3.0 is refused as out of range.
    EXPECT_EQ(side->SetTargetValue(target(CBaseMidiConnection::MSG_CONTROLLER, 91, 0.25)), S_FALSE);
    EXPECT_EQ(side->SetTargetValue(target(CBaseMidiConnection::MSG_NRPN, 7, 0.25)), S_FALSE);
    EXPECT_EQ(side->SetTargetValue(target(CBaseMidiConnection::MSG_CONTROLLER, 7, 3.0)),
              E_INVALIDARG);
    // The refusals must stop before the group, or other connections in it would be told of the
    // value.
    EXPECT_TRUE(group.notified.empty());
    EXPECT_EQ(Sent(), MoBytes{});

    // The group takes the value (this fake keeps what the test gives it);
    // the offset sits at unity, so the value goes out unchanged.
    GroupValues(0.25, 101.0 / 127);
    EXPECT_EQ(side->SetTargetValue(target(CBaseMidiConnection::MSG_CONTROLLER, 7, 0.25)), S_OK);
    ASSERT_EQ(group.notified.size(), 1u);
    // The group is told which connection the value came from.
    EXPECT_EQ(group.notified[0].first, static_cast<IParamConnection*>(conn));
    EXPECT_DOUBLE_EQ(group.notified[0].second, 0.25);
    EXPECT_EQ(Sent(), (MoBytes{{0xB5, 7, 32}}));

    conn->SetConnectionGroup(nullptr);
    // The message matches and the value is in range, so E_FAIL can only come from the missing
    // group.
    EXPECT_EQ(side->SetTargetValue(target(CBaseMidiConnection::MSG_CONTROLLER, 7, 0.25)), E_FAIL);
    EXPECT_EQ(Sent(), MoBytes{});
}

// Envelope rendering runs against a real time server at 120 BPM.
class MidiOutRenderTest : public MidiOutConnectionTest {
protected:
    // Adds a track connection and an empty stream to the base setup. The offset sits at unity so
    // that controller 7 renders envelope values unchanged.
    void SetUp() override {
        MidiOutConnectionTest::SetUp();
        conn = Controller<CTrackMidiOutConnection>(7, 0);
        GroupValues(0.0, 101.0 / 127);
        stream = CStream::CreateStream(&streamTrack, 0, CStream::kTrackStream);
    }
    // The stream goes before the base TearDown releases the connection that rendered into it.
    void TearDown() override {
        CStream::DestroyStream(stream);
        MidiOutConnectionTest::TearDown();
    }
    // Envelope segments are kept in reference time while the tests think in ticks, so both ends
    // are converted here. Segments pile up in the connection until FlushEnvelope removes them.
    void Add(std::int32_t from, std::int32_t to, double v0, double v1, MP_CURVE_TYPE curve) {
        _MP_ENVELOPE_SEGMENT s{};
        s.rtStart = time.RefTimeOf(from);
        s.rtEnd = time.RefTimeOf(to);
        s.valStart = v0;
        s.valEnd = v1;
        s.iCurve = curve;
        ASSERT_EQ(conn->OnAddEnvelope(1, &s, s.rtStart, s.rtEnd), S_OK);
    }
    // (tick, controller value) of the stream's events.
    std::vector<std::pair<int, int>> Events() {
        std::vector<std::pair<int, int>> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* e = stream->GetEventAndTick(i, &tick);
            out.emplace_back(tick, e->GetControlValue());
        }
        return out;
    }

    vexil_test::ActiveTimeProject time;
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack streamTrack{&project};
    CStream* stream = nullptr;
    CTrackMidiOutConnection* conn = nullptr;
};

TEST_F(MidiOutRenderTest, AConstantEnvelopeGivesOnlyItsForcedEnds) {
    // 0.6 is 76 throughout, so no step crosses the threshold and only the segment's two ends are
    // written. Rendering on to 2000 adds nothing after 960.
    Add(0, 960, 0.6, 0.6, MP_CURVE_LINEAR);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 2000, 0), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{0, 76}, {960, 76}}));
}

TEST_F(MidiOutRenderTest, ThresholdsFollowTheValueWidth) {
    struct Case {
        const char* name;
        CBaseMidiConnection::eMsgType kind;
        double step;
        bool emitted;
    };
    // A 14-bit NRPN value has steps of about 1/16383, so 2/16383 shows and 1/32768 doesn't. A
    // controller has steps of 1/127, so 1/256 is below one step and 1/64 is about two.
    const std::vector<Case> cases = {
        {"NRPN 2/16383", CBaseMidiConnection::MSG_NRPN, 2.0 / 16383, true},
        {"NRPN 1/32768", CBaseMidiConnection::MSG_NRPN, 1.0 / 32768, false},
        {"CC 1/256", CBaseMidiConnection::MSG_CONTROLLER, 1.0 / 256, false},
        {"CC 1/64", CBaseMidiConnection::MSG_CONTROLLER, 1.0 / 64, true},
    };
    ComPtr<CMidiEventQueue> queue = CMidiEventQueue::Create(nullptr, 8);
    for (const Case& c : cases) {
        auto* one = Controller<CTrackMidiOutConnection>(1, 0);  // CC1: no offset law
        one->SetMessageType(c.kind);
        one->SetNrpnNumber(5);
        // The range is empty, so this writes no events and only makes the queue the target of the
        // Emit calls below.
        ASSERT_EQ(one->RenderEnvelope(queue.Get(), nullptr, 0, 0, 0), S_OK);  // sets the queue
        queue->Clear();
        // The last argument forces the event out, which gives the second call a value to be
        // measured against. The second isn't forced and must pass the threshold.
        one->Emit(0.5, 10, 1);
        one->Emit(0.5 + c.step, 20, 0);
        ASSERT_EQ(queue->GetEventCount(), c.emitted ? 2 : 1) << c.name;
        EXPECT_EQ(queue->GetAsSeqEvent(0).GetTick(), 10) << c.name;
    }
}

// Follows one recording through its stages: nothing is rendered while punched in, the recorded
// range alone is left out after punch-out, and the whole envelope comes back once recording ends.
TEST_F(MidiOutRenderTest, TheRecordedRangeStaysSilentUntilTheEndOfRecording) {
    Add(0, 1920, 0.0, 1.0, MP_CURVE_LINEAR);
    group.currentValue = 0.5;
    group.currentResult = S_OK;
    ASSERT_EQ(conn->OnPunchIn(time.RefTimeOf(480), PUNCH_TYPE{}), S_OK);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 960, 0), S_OK);
    EXPECT_EQ(stream->GetEventCount(), 0);  // punched in: nothing at all
    ASSERT_EQ(conn->OnPunchOut(time.RefTimeOf(960), PUNCH_TYPE{}), S_OK);
    EXPECT_EQ(Sent(), (MoBytes{{0xB0, 7, 0}}));  // the group's value sent at punch-out
    EXPECT_EQ(conn->GetExcludedStart(), 480);
    EXPECT_EQ(conn->GetExcludedEnd(), 960);
    // The same envelope is about to be added again, so the old segments are removed to keep them
    // from doubling.
    conn->FlushEnvelope(0, time.RefTimeOf(1920));
    Add(0, 1920, 0.0, 1.0, MP_CURVE_LINEAR);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 1920, 0), S_OK);
    // The excluded range takes in its start but not its end: 480 must be silent, 960 may carry an
    // event.
    for (const auto& [tick, value] : Events())
        EXPECT_TRUE(tick < 480 || tick >= 960) << tick;
    // Without this check, an empty stream would pass the loop above.
    EXPECT_GT(stream->GetEventCount(), 2);
    ASSERT_EQ(conn->OnEndRecord(), S_OK);
    // Events of the earlier render are removed, so whatever is found inside the range comes from
    // this one.
    stream->DeleteAllEvents();
    conn->FlushEnvelope(0, time.RefTimeOf(1920));
    Add(0, 1920, 0.0, 1.0, MP_CURVE_LINEAR);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 1920, 0), S_OK);
    bool inside = false;
    for (const auto& [tick, value] : Events())
        inside = inside || (tick >= 480 && tick < 960);
    EXPECT_TRUE(inside);
}

TEST_F(MidiOutRenderTest, TwoRendersLeaveOneEventAtTheSameTick) {
    Add(960, 1920, 0.25, 0.25, MP_CURVE_LINEAR);
    // The end of 961 takes in the segment's start at 960 and stays short of its end at 1920, so
    // one event is expected.
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 961, 0), S_OK);
    conn->FlushEnvelope(0, time.RefTimeOf(1920));
    Add(960, 1920, 0.75, 0.75, MP_CURVE_LINEAR);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 961, 0), S_OK);
    // The second render replaces the 32 of the first with 0.75 * 127, which is 95.
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{960, 95}}));
    // The tick offset moves what is rendered.
    stream->DeleteAllEvents();
    // The offset of 100 is added to the written tick, so 960 becomes 1060, while the range still
    // selects by the envelope's own ticks.
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 961, 100), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{1060, 95}}));
}

TEST_F(MidiOutRenderTest, RenderRefusalsAndTheOffsetMode) {
    // With neither a queue nor a stream there is nowhere to write, which is an error; being
    // suspended is only a refusal, S_FALSE.
    EXPECT_EQ(conn->RenderEnvelope(nullptr, nullptr, 0, 960, 0), E_FAIL);
    conn->SetSuspended(1);
    EXPECT_EQ(conn->RenderEnvelope(nullptr, stream, 0, 960, 0), S_FALSE);
    conn->SetSuspended(0);
    // A remote connection whose group is in offset mode renders nothing.
    conn->SetRemote(1);
    group.offsetMode = 1;
    group.notifyModeResult = S_OK;
    // An empty range again, used to make the stream the target, so that the forced Emit would
    // write there if it weren't held back.
    conn->RenderEnvelope(nullptr, stream, 0, 0, 0);
    conn->Emit(0.5, 0, 1);
    EXPECT_EQ(stream->GetEventCount(), 0);
    // Without a group nothing is emitted either.
    conn->SetRemote(0);
    conn->SetConnectionGroup(nullptr);
    conn->Emit(0.5, 0, 1);
    EXPECT_EQ(stream->GetEventCount(), 0);
}

// The tail after the base record: reserved f64, recording u32, tick offset
// i32, built-in u32, little-endian.
TEST_F(MidiOutConnectionTest, TrackRecordTailIsReadAndWrittenFieldByField) {
    auto* conn = Controller<CTrackMidiOutConnection>(7, 0);
    // Gives the tail one field that isn't zero, so its place in the record can be checked.
    conn->SetBuiltIn(1);
    ComPtr<IStream> base;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, base.GetAddressOf()), S_OK);
    {
        CFile file(base.Get());
        // The qualified name skips the override and writes the base record alone. That gives the
        // expected start of the full record without spelling its bytes out.
        ASSERT_EQ(conn->CBaseMidiConnection::Save(&file), S_OK);
    }
    ComPtr<IStream> whole;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, whole.GetAddressOf()), S_OK);
    {
        CFile file(whole.Get());
        ASSERT_EQ(conn->Save(&file), S_OK);
    }
    const std::vector<std::uint8_t> baseBytes = vexil_test::McBytesOf(base.Get());
    std::vector<std::uint8_t> expected = baseBytes;
    // reserved 0.0, recording 0, tick offset 0, built-in 1.
    const std::vector<std::uint8_t> tail = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(vexil_test::McBytesOf(whole.Get()), expected);

    // Reading: reserved 1.5 (3FF8000000000000), recording 1, offset -2, built-in 0.
    std::vector<std::uint8_t> record = baseBytes;
    // Four fields in 20 bytes. The 1.5 ends in F8 3F, the recording flag is 1, and -2 is FE FF FF
    // FF.
    const std::vector<std::uint8_t> read = {0, 0, 0,    0,    0,    0,    0xF8, 0x3F, 1, 0,
                                            0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0};
    record.insert(record.end(), read.begin(), read.end());
    // Created with controller 1, so the 7 read back below must come from the record.
    auto* loaded = Controller<CTrackMidiOutConnection>(1, 0);
    std::int32_t result = 0;
    {
        ComPtr<IStream> in = vexil_test::McStreamOf(record);
        CFile file(in.Get());
        ASSERT_EQ(loaded->Load(&file, 0, &result), S_OK);
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(loaded->IsRecording());
    EXPECT_FALSE(loaded->IsBuiltIn());
    EXPECT_EQ(loaded->GetControllerNumber(), 7);

    // A tail cut short: file result 4 and E_FAIL.
    record.resize(record.size() - 3);
    ComPtr<IStream> cut = vexil_test::McStreamOf(record);
    CFile file(cut.Get());
    // Set back to 0 so that the 4 can only come from this load.
    result = 0;
    EXPECT_EQ(loaded->Load(&file, 0, &result), E_FAIL);
    EXPECT_EQ(result, 4);
}

}  // namespace
