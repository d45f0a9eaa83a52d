// The recording pass on a real project: takes with a spare, the pump and the
// transport as fakes, note pairing through the MIDI entries, the end of a
// pass waiting for a busy recorder, and recording against passes that end
// and begin while a view reads the take.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/threads/global_edit_depth.h"
#include "interfaces/mfx_queues.h"
#include "interfaces/record_event_translator.h"
#include "model/events/event.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "tests/support/fake_record_neighbours.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/recorded_notes.h"

namespace {

using vexil_test::FakePumpedStreams;
using vexil_test::FakeRecordTransport;
using vexil_test::FakeSeqAudBridgeFactory;
using RsNote = vexil_test::RecordedNote;

constexpr std::uint32_t RsMsg(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    return status | (d1 << 8) | (d2 << 16);
}

class RecordStreamsTest : public vexil_test::SeqFixture {
protected:
    RecordStreamsTest() {
        ResetRecordState();
        InstallRecordedEventPath();
        CreateSeq();
        AddTracks({1, 2});
        track1 = Track(1);
        track2 = Track(2);
        SetRecordTrack(seq, 1);
    }
    ~RecordStreamsTest() override {
        ResetRecordState();
        SetRecordPathHook(nullptr);
        SetRecordEventTranslator(nullptr);
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
    }
    CTrack* Track(std::int32_t id) {
        CTrack* t = nullptr;
        EXPECT_EQ(seq->GetTrackById(id, &t), S_OK);
        return t;
    }
    CStream* Current() {
        CStream* s = nullptr;
        return GetCurrentRecordStream(&s) ? s : nullptr;
    }
    std::vector<RsNote> Notes(CStream* s) {
        return vexil_test::RecordedNotes(s, seq->GetTimeServer());
    }

    FakeSeqAudBridgeFactory bridges;
    FakePumpedStreams pump;
    FakeRecordTransport transport;
    CTrack* track1 = nullptr;
    CTrack* track2 = nullptr;
};

TEST_F(RecordStreamsTest, APassRecordsNotesIntoItsTake) {
    seq->SetNowTicks(std::int64_t{100} << 16);
    track1->GetStrip().timeOffset = 20;
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = Current();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->GetRecordFlag(), 1);
    EXPECT_EQ(take->GetTrack(), track1);
    // Current and spare play from the now time plus the track's offset.
    ASSERT_EQ(pump.added.size(), 2u);
    EXPECT_EQ(pump.added[0], std::make_pair(take, 120));
    EXPECT_EQ(pump.flushes, (std::vector<std::int32_t>{100, 100}));
    // Pending streams are not in the track's list while recorded into.
    EXPECT_EQ(track1->GetStreamCount(), 0);

    RecordChannelEvent(0, 1, RsMsg(0x90, 60, 100));
    EXPECT_TRUE(TakeFirstEventSeen());
    RecordChannelEvent(480, 1, RsMsg(0x80, 60, 64));
    RecordChannelEvent(500, 1, RsMsg(0x91, 62, 90));
    RecordChannelEvent(600, 1, RsMsg(0x91, 62, 80));  // closes the first 62
    RecordChannelEvent(700, 1, RsMsg(0x91, 62, 0));   // a note-off by velocity 0
    RecordChannelEvent(800, 1, RsMsg(0x92, 64, 70));  // never answered
    RecordChannelEvent(900, 1, RsMsg(0xB0, 123, 0));  // all notes off: not recorded
    RecordChannelEvent(-5, 1, RsMsg(0xE0, 0, 0x40));
    EXPECT_EQ(Notes(take), (std::vector<RsNote>{{0, 60, 480},
                                                {500, 62, 100},
                                                {600, 62, 100},
                                                {800, 64, kOpenNoteDuration}}));
    ASSERT_EQ(take->GetEventCount(), 5);
    CEvent wheel;
    take->GetEventAbs(&wheel, 4);
    EXPECT_EQ(wheel.GetKind(), CEvent::WHEEL);
    EXPECT_EQ(wheel.GetTick(), 0);
    EXPECT_EQ(wheel.GetOwnerWord(), 1);

    // The open note closes at the end of the pass, or at an earlier pending
    // locate.
    transport.pendingLocate = 1500;
    EndRecordStreams(seq, 2000, false);
    EXPECT_EQ(Notes(take)[3], (RsNote{800, 64, 700}));
    ASSERT_EQ(GetRecordStreamList().GetCount(), 1);
    EXPECT_EQ(GetRecordStreamList().GetAt(0), take);
    EXPECT_EQ(take->GetRecordFlag(), 0);
    ASSERT_EQ(track1->GetStreamCount(), 1);
    EXPECT_EQ(track1->GetStreamAt(0), take);
    EXPECT_EQ(Current(), nullptr);
    // The spare went, leaving the pump first; the audio side was told.
    ASSERT_EQ(pump.removed.size(), 1u);
    EXPECT_EQ(pump.pumped, (std::vector<CStream*>{take}));
    EXPECT_EQ(bridges.made[0]->recordingEnded, (std::vector<bool>{false}));
    // Events after the pass reach no stream.
    RecordChannelEvent(3000, 1, RsMsg(0x90, 60, 100));
    EXPECT_EQ(take->GetEventCount(), 5);
}

// A fake buffer factory holding one buffer, handle 7.
class RsBufferFactory final : public IMfxBufferFactory {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Alloc(std::uint32_t, MfxBuffer*) override { return E_NOTIMPL; }
    HRESULT CreateCopy(MfxBuffer, std::uint32_t, MfxBuffer*) override { return E_NOTIMPL; }
    HRESULT GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) override {
        if (buffer != 7)
            return E_INVALIDARG;
        *data = bytes.data();
        *size = static_cast<std::uint32_t>(bytes.size());
        return S_OK;
    }
    std::vector<std::uint8_t> bytes{0xF0, 0x7E, 0x01, 0xF7};
};

TEST_F(RecordStreamsTest, EffectEventsAndSysxReachTheTake) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = Current();
    const auto* port = reinterpret_cast<const IMfxInputPort*>(&pump);
    MfxEvent note{};
    note.time = 5;
    note.port = 3;
    note.channel = 2;
    note.type = kMfxNote;
    note.note = {60, 100, 0, 240};
    RecordMidiEvent(-10, note, port, nullptr);

    RsBufferFactory factory;
    MfxEvent sysx{};
    sysx.type = kMfxSysx;
    sysx.port = 4;
    sysx.buffer = 7;
    RecordMidiEvent(50, sysx, nullptr, &factory);
    sysx.buffer = 8;  // unknown to the factory: nothing recorded
    RecordMidiEvent(60, sysx, nullptr, &factory);
    RecordMidiEvent(60, sysx, nullptr, nullptr);
    const std::uint8_t raw[] = {0xF0, 0x43, 0xF7};
    RecordSysxEvent(70, 9, raw, sizeof raw);
    const std::vector<std::uint8_t> tooLong(CEvent::kMaxSysxLength + 1, 0x10);
    RecordSysxEvent(80, 9, tooLong.data(), static_cast<std::uint32_t>(tooLong.size()));

    ASSERT_EQ(take->GetEventCount(), 3);
    CEvent e;
    take->GetEventAbs(&e, 0);
    EXPECT_EQ(e.GetKindByte(), CEvent::NOTE | 2);
    EXPECT_EQ(e.GetTick(), 0);
    EXPECT_EQ(e.GetOwnerWord(), 3);
    EXPECT_EQ(TakeRecordedEventPort(take, e), port);
    take->GetEventAbs(&e, 1);
    EXPECT_EQ(e.GetKind(), CEvent::SYSXDATA);
    EXPECT_EQ(e.GetOwnerWord(), 4);
    ASSERT_EQ(e.GetSysxLength(), 4u);
    EXPECT_EQ(std::memcmp(e.GetSysxData(), factory.bytes.data(), 4), 0);
    take->GetEventAbs(&e, 2);
    EXPECT_EQ(e.GetTick(), 70);
    EXPECT_EQ(e.GetOwnerWord(), 9);
    ASSERT_EQ(e.GetSysxLength(), 3u);
    EXPECT_EQ(e.GetSysxData()[1], 0x43);
    EndRecordStreams(seq, 100, false);
}

TEST_F(RecordStreamsTest, EmptyAndDiscardedPassesLeaveNoStream) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    EndRecordStreams(seq, 100, false);
    EXPECT_EQ(GetRecordStreamList().GetCount(), 0);
    EXPECT_EQ(track1->GetStreamCount(), 0);
    EXPECT_EQ(pump.removed.size(), 2u);
    EXPECT_TRUE(pump.pumped.empty());

    // Discarding drops the current take whatever it holds; earlier takes stay.
    ASSERT_TRUE(BeginRecordStreams(seq));
    RecordChannelEvent(0, 0, RsMsg(0xB0, 7, 10));
    AdvanceRecordStream(100);
    CStream* kept = nullptr;
    ASSERT_TRUE(HasRecordStreams());
    RecordChannelEvent(200, 0, RsMsg(0xB0, 7, 20));
    AddRecordStream();
    EndRecordStreams(seq, 300, true);
    ASSERT_EQ(GetRecordStreamList().GetCount(), 1);
    kept = GetRecordStreamList().GetAt(0);
    ASSERT_EQ(kept->GetEventCount(), 1);
    EXPECT_EQ(kept->GetEvent(0)->GetControlValue(), 10);
    EXPECT_EQ(track1->GetStreamCount(), 1);
    EXPECT_EQ(bridges.made[0]->recordingEnded, (std::vector<bool>{false, true}));
}

TEST_F(RecordStreamsTest, ADiscardedTakeLeavesNoPortsBehind) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* discarded = Current();
    const auto* port = reinterpret_cast<const IMfxInputPort*>(&pump);
    MfxEvent note{};
    note.time = 10;
    note.type = kMfxNote;
    note.note = {60, 100, 0, 240};
    RecordMidiEvent(10, note, port, nullptr);
    CEvent recorded;
    discarded->GetEventAbs(&recorded, 0);
    EndRecordStreams(seq, 300, true);
    ASSERT_EQ(GetRecordStreamList().GetCount(), 0);
    // Nothing is left under the destroyed take's address for a stream that
    // may later be made there.
    EXPECT_EQ(TakeRecordedEventPort(discarded, recorded), nullptr);
}

TEST_F(RecordStreamsTest, AnEditPauseKeepsThePassAsItIs) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    RecordChannelEvent(0, 0, RsMsg(0x90, 60, 100));
    CStream* take = Current();
    SetRecordTakeNumber(3);

    EXPECT_EQ(IncrementGlobalEditDepth(), 1);
    EXPECT_TRUE(BeginRecordStreams(seq));
    EndRecordStreams(seq, 100, false);
    EXPECT_EQ(DecrementGlobalEditDepth(), 0);
    // Neither call touched the pass: same take, same take number, note open.
    EXPECT_EQ(Current(), take);
    EXPECT_EQ(GetRecordTakeNumber(), 3);
    EXPECT_EQ(pump.added.size(), 2u);
    EXPECT_EQ(Notes(take), (std::vector<RsNote>{{0, 60, kOpenNoteDuration}}));
    EXPECT_TRUE(bridges.made[0]->recordingEnded.empty());
    EndRecordStreams(seq, 100, false);
    EXPECT_EQ(Notes(take), (std::vector<RsNote>{{0, 60, 100}}));
}

TEST_F(RecordStreamsTest, TakesAdvanceOntoTheSpare) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* first = Current();
    // An empty take does not advance.
    AdvanceRecordStream(50);
    EXPECT_EQ(Current(), first);
    EXPECT_FALSE(HasRecordStreams());

    RecordChannelEvent(0, 0, RsMsg(0x90, 60, 100));
    SetRecordTakeNumber(1);
    AdvanceRecordStream(960);
    EXPECT_EQ(Notes(first), (std::vector<RsNote>{{0, 60, 960}}));
    CStream* second = Current();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetTakeNumber(), 1);
    EXPECT_TRUE(HasRecordStreams());
    // The spare was used: a new one is made and handed to the pump.
    AddRecordStream();
    EXPECT_EQ(pump.added.size(), 3u);
    AddRecordStream();  // a spare exists: nothing
    EXPECT_EQ(pump.added.size(), 3u);

    RecordChannelEvent(1000, 0, RsMsg(0x90, 62, 100));
    SetRecordTakeNumber(2);
    AdvanceRecordStream(1500);
    CStream* third = Current();
    RecordChannelEvent(1600, 0, RsMsg(0x90, 64, 100));
    // Popping drops the take before the current one.
    PopRecordStream();
    EXPECT_EQ(pump.removed, (std::vector<CStream*>{second}));
    EXPECT_EQ(Current(), third);
    EndRecordStreams(seq, 2000, false);

    CStreamPtrList& takes = GetRecordStreamList();
    ASSERT_EQ(takes.GetCount(), 2);
    EXPECT_EQ(takes.GetAt(0), first);
    EXPECT_EQ(takes.GetAt(1), third);
    EXPECT_EQ(first->GetTakeNumber(), 0);
    EXPECT_EQ(third->GetTakeNumber(), 2);
    EXPECT_EQ(Notes(third), (std::vector<RsNote>{{1600, 64, 400}}));
    // A new pass starts again at take 0 with a fresh list.
    ASSERT_TRUE(BeginRecordStreams(seq));
    EXPECT_EQ(GetRecordTakeNumber(), 0);
    EXPECT_EQ(GetRecordStreamList().GetCount(), 0);
}

// Loop wraps closer together than the transport's polls that make spares: each take boundary
// still finds a take to move on to, and the end of the pass hands every take to its track, so
// the record state keeps no stream whose track may go before it.
TEST_F(RecordStreamsTest, TakeBoundariesFasterThanTheSparesKeepEveryTake) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    std::vector<CStream*> takes;
    for (std::int32_t pass = 0; pass < 4; ++pass) {
        CStream* take = Current();
        ASSERT_NE(take, nullptr) << "pass " << pass << " has no take to record into";
        takes.push_back(take);
        RecordChannelEvent(pass * 240, 0, RsMsg(0x90, static_cast<std::uint8_t>(60 + pass), 100));
        SetRecordTakeNumber(pass + 1);
        AdvanceRecordStream(pass * 240 + 240);
    }
    ASSERT_NE(Current(), nullptr);
    EXPECT_NE(Current(), takes.back());
    EXPECT_EQ(Current()->GetTakeNumber(), 4);
    EndRecordStreams(seq, 1000, false);

    EXPECT_EQ(Current(), nullptr);
    CStreamPtrList& kept = GetRecordStreamList();
    ASSERT_EQ(kept.GetCount(), 4);
    ASSERT_EQ(track1->GetStreamCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kept.GetAt(i), takes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(kept.GetAt(i)->GetTakeNumber(), i);
        EXPECT_EQ(kept.GetAt(i)->GetRecordFlag(), 0);
        EXPECT_EQ(Notes(kept.GetAt(i)), (std::vector<RsNote>{{i * 240, 60 + i, 240}}));
    }
    // The unused spare left the pump; the takes stay pumped.
    EXPECT_EQ(pump.pumped, takes);
    // A new pass starts clean: no take of the old one is its current take.
    ASSERT_TRUE(BeginRecordStreams(seq));
    for (CStream* take : takes)
        EXPECT_NE(Current(), take);
    EXPECT_EQ(GetRecordStreamList().GetCount(), 0);
}

// A pass that never ended when its project goes: the takes still in the record state go with
// their track, before it, and the last pass's takes on it leave the pass list; nothing the
// state keeps points into the destroyed project.
TEST_F(RecordStreamsTest, ATrackThatGoesTakesItsOpenTakesWithIt) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    RecordChannelEvent(0, 0, RsMsg(0x90, 60, 100));
    AdvanceRecordStream(100);
    EndRecordStreams(seq, 200, false);
    ASSERT_EQ(GetRecordStreamList().GetCount(), 1);
    ASSERT_TRUE(BeginRecordStreams(seq));
    RecordChannelEvent(300, 0, RsMsg(0x90, 62, 100));
    ASSERT_NE(Current(), nullptr);
    const std::size_t removedBefore = pump.removed.size();

    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    seq = nullptr;
    EXPECT_EQ(Current(), nullptr);
    EXPECT_FALSE(HasRecordStreams());
    EXPECT_EQ(GetRecordStreamList().GetCount(), 0);
    // The open take and its spare left the pump before they went.
    EXPECT_EQ(pump.removed.size(), removedBefore + 2);
    // Recording on finds no take; the reset has nothing left to destroy.
    RecordChannelEvent(400, 0, RsMsg(0x80, 62, 0));
    ResetRecordState();
}

TEST_F(RecordStreamsTest, TheRecordTrackTakesTheCurrentTakeAndSpareAlong) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    RecordChannelEvent(0, 0, RsMsg(0x90, 60, 100));
    AdvanceRecordStream(100);
    PopRecordStream();  // keep the picture simple: current + spare only
    AddRecordStream();

    SetRecordTrack(seq, 99);  // no such track: nothing changes
    EXPECT_EQ(GetRecordTrack(), 1);
    SetRecordTrack(seq, 2);
    EXPECT_EQ(GetRecordTrack(), 2);
    EXPECT_EQ(Current()->GetTrack(), track2);
    RecordChannelEvent(200, 0, RsMsg(0x90, 61, 100));
    AdvanceRecordStream(300);
    EXPECT_EQ(Current()->GetTrack(), track2);  // the spare moved too
    EndRecordStreams(seq, 400, false);
    EXPECT_EQ(track1->GetStreamCount(), 0);
    EXPECT_EQ(track2->GetStreamCount(), 1);

    // Without a pass the id simply changes, found or not.
    SetRecordTrack(seq, 99);
    EXPECT_EQ(GetRecordTrack(), 99);
}

TEST_F(RecordStreamsTest, AMissingRecordTrackRefusesOnlyWhenThereIsAChoice) {
    SetRecordTrack(seq, 7);
    EXPECT_FALSE(BeginRecordStreams(seq));
    EXPECT_EQ(Current(), nullptr);
    // A project with one track: nothing to record into, but no refusal.
    CTrack::DestroyTrack(track2);
    EXPECT_TRUE(BeginRecordStreams(seq));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(pump.added.empty());
}

TEST_F(RecordStreamsTest, ABypassedPumpGetsNoRecordStreams) {
    pump.bypassed = true;
    ASSERT_TRUE(BeginRecordStreams(seq));
    EXPECT_TRUE(pump.added.empty());
    EXPECT_TRUE(pump.flushes.empty());
    EXPECT_NE(Current(), nullptr);
}

// --- the end of a pass against a busy recorder -----------------------------

// A translator that holds the recorder inside its controller call until
// released.
class RsBlockingTranslator final : public IRecordEventTranslator {
public:
    void Reset() override {}
    std::int32_t FeedController(CStream*, std::int32_t, std::int32_t, std::uint16_t,
                                std::int32_t, std::int32_t, std::int32_t) override {
        entered = true;
        entered.notify_all();
        release.wait(false);
        return 0;
    }
    std::int32_t FoldPatch(const CEvent&, CStream*, std::int32_t) override { return 0; }

    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

struct RsSleepLog {
    platform::ManualClock* clock = nullptr;
    int calls = 0;
    int releaseAt = 0;  // the call that lets the recorder go (0: never)
    RsBlockingTranslator* translator = nullptr;
    std::atomic<bool>* recorderDone = nullptr;
    std::int32_t countDuringWait = -1;
};
RsSleepLog g_rsSleep;

void RsSleeper(std::uint32_t ms) {
    ++g_rsSleep.calls;
    g_rsSleep.clock->advance(ms);
    if (g_rsSleep.calls == 1) {
        // A recorder arriving while the pass ends backs out.
        RecordChannelEvent(10, 0, RsMsg(0x90, 70, 100));
        CStream* s = nullptr;
        if (GetCurrentRecordStream(&s))
            g_rsSleep.countDuringWait = GetRecordedEventCount(s);
    }
    if (g_rsSleep.calls == g_rsSleep.releaseAt) {
        g_rsSleep.translator->release = true;
        g_rsSleep.translator->release.notify_all();
        g_rsSleep.recorderDone->wait(false);
    }
}

// A recorder that stays inside longer than ten waits of 10 ms (a loaded machine, a virtual
// clock that runs ahead): the end of the pass waits for it rather than giving up, which left
// the pass open and its takes out of the commit. A recorder arriving meanwhile backs out.
TEST_F(RecordStreamsTest, TheEndOfAPassWaitsForABusyRecorderHoweverLongItStays) {
    platform::ManualClock clock;
    RsBlockingTranslator translator;
    SetRecordEventTranslator(&translator);
    SetRecordSleeper(&RsSleeper);
    std::atomic<bool> recorderDone{false};
    g_rsSleep = RsSleepLog{&clock, 0, 25, &translator, &recorderDone, -1};

    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = Current();
    RecordChannelEvent(20, 0, RsMsg(0x90, 60, 100));
    std::thread recorder([&] {
        RecordChannelEvent(30, 0, RsMsg(0xB0, 7, 1));
        recorderDone = true;
        recorderDone.notify_all();
    });
    translator.entered.wait(false);

    EndRecordStreams(seq, 500, false);
    // An end that gave up leaves the recorder blocked: let it go before anything can fail.
    translator.release = true;
    translator.release.notify_all();
    recorder.join();
    EXPECT_EQ(g_rsSleep.calls, 25);
    EXPECT_EQ(clock.nowMs(), 250u);
    EXPECT_EQ(g_rsSleep.countDuringWait, 1) << "the recorder that arrived while the pass ended backed out";
    EXPECT_EQ(Current(), nullptr) << "the pass ended";
    ASSERT_EQ(GetRecordStreamList().GetCount(), 1) << "its take went to the commit";
    EXPECT_EQ(GetRecordStreamList().GetAt(0), take);
    EXPECT_EQ(take->GetRecordFlag(), 0);
    EXPECT_EQ(Notes(take), (std::vector<RsNote>{{20, 60, 480}}));
    EXPECT_EQ(bridges.made[0]->recordingEnded, (std::vector<bool>{false}));
}

// --- concurrency -------------------------------------------------------------

class RecordStreamsStress : public RecordStreamsTest {};

void RsYieldSleeper(std::uint32_t) {
    std::this_thread::yield();
}

TEST_F(RecordStreamsStress, InputRecordsWhilePassesEndAndBeginAndAViewReads) {
    SetRecordSleeper(&RsYieldSleeper);
    std::atomic<bool> stop{false};
    std::atomic<int> recorded{0};
    std::thread input([&] {
        for (int i = 0; !stop.load(); ++i) {
            const auto key = static_cast<std::uint8_t>(i % 64);
            RecordChannelEvent(i, 0, RsMsg(0x90, key, 100));
            RecordChannelEvent(i + 1, 0, RsMsg(0x80, key, 0));
            RecordChannelEvent(i + 1, 0, RsMsg(0xB0, 7, key));
            recorded.fetch_add(1);
        }
    });
    int passes = 0;
    // On a loaded machine the input thread may get no turn inside the first
    // passes; go on until it has recorded into at least one kept take.
    while (passes < 200 || recorded.load() < 2000 || track1->GetStreamCount() == 0) {
        ASSERT_TRUE(BeginRecordStreams(seq));
        for (int view = 0; view < 5; ++view) {
            CStream* s = Current();
            ASSERT_NE(s, nullptr);
            CAutoLockRecStream lock(s);
            CRecursiveLockHold held(s->GetLock());
            const std::int32_t n = s->GetEventCount();
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_GE(s->GetEvent(i)->GetTick(), 0);
        }
        // The end waits for a busy recorder: the pass is over once it returns.
        EndRecordStreams(seq, 1 << 30, false);
        ASSERT_EQ(Current(), nullptr);
        for (int i = 0; i < GetRecordStreamList().GetCount(); ++i) {
            CStream* kept = GetRecordStreamList().GetAt(i);
            ASSERT_EQ(kept->GetRecordFlag(), 0);
            ASSERT_GT(kept->GetEventCount(), 0);
            for (std::int32_t e = 0; e < kept->GetEventCount(); ++e) {
                CEvent ev;
                kept->GetEventAbs(&ev, e);
                if (ev.GetKind() == CEvent::NOTE) {
                    ASSERT_LT(ev.GetDuration(seq->GetTimeServer(), false).GetTick(),
                              kOpenNoteDuration);
                }
            }
        }
        ++passes;
    }
    stop = true;
    input.join();
}

}  // namespace
