// The MIDI-effect host context over a real project: one identity behind
// every face, the selection face only for an apply-effect run, the tempo,
// meter, key-signature and marker answers (a pinned meter included), input
// pulses, the output-port records, the transport, the input callback and
// handing plug-ins that callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interfaces/mfx_host.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/mfx_time.h"
#include "interfaces/vexil_transport.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/mfx_plugin_input.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/task_mem.h"
#include "platform/midi/loopback.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// The two classes differ in their last byte alone, 0xA1 against 0xB2. The stored form of the first
// is spelled out in the golden port record further down.
constexpr GUID kHcSynthA = guidOf("0000000D-0000-0000-0000-0000000000A1");
constexpr GUID kHcSynthB = guidOf("0000000D-0000-0000-0000-0000000000B2");

ComPtr<CMidiFxContext> HcMake(CSeq* seq, bool selection = false,
                              const CMidiFxContext::Selection& values = {}) {
    ComPtr<CMidiFxContext> context;
    // Attach takes over the reference that Create returns without adding one, so a new context has
    // a count of exactly one. The identity test counts on that.
    context.Attach(CMidiFxContext::Create(seq, selection, values));
    return context;
}

// A project with one context on it, made without a selection. Tests that need other contexts
// create them beside this one.
class MfxHostContextTest : public vexil_test::SeqFixture {
protected:
    // The project must exist before the context, which is handed its pointer at creation.
    MfxHostContextTest() {
        CreateSeq();
        context = HcMake(seq);
    }
    // Lets the context go before the remaining members and the base fixture are torn down.
    ~MfxHostContextTest() override { context = nullptr; }

    CMarkerMap& Markers() { return *seq->GetMarkerMap(); }
    // A named marker at a whole tick, in musical time.
    void AddMusicalMarker(std::int32_t tick, const char16_t* name, std::int32_t pitch) {
        // The time goes in through SetMarkerTime with the project's own time server, not by
        // setting the field as the tests for other marker kinds do. A failed ASSERT leaves this
        // helper alone; the calling test runs on.
        CMarker m;
        m.name = name;
        m.pitch = pitch;
        Markers().SetMarkerTime(&m, CXTime(seq->GetTimeServer(), tick));
        ASSERT_EQ(Markers().AddMarker(m), 1);
    }

    // Its active server and pin fields decide whether the meter answers are pinned; the
    // pinned-meter test sets them.
    vexil_test::FakeTimeServerEngine timeEngine;
    ComPtr<CMidiFxContext> context;
};

// --- identity -----------------------------------------------------------------------------

struct HcFace {
    // One row per interface identifier: whether a context without a selection must answer it, and
    // the name shown in a failure.
    const char* name;
    GUID iid;
    bool offered;  // by a context without selection
};

// The identity test picks the two marker rows by position, 4 and 5, so a row inserted above them
// means changing those indexes too. Two rows are refusals: the selection, missing its flag here,
// and the sink.
const HcFace kHcFaces[] = {
    {"IUnknown", guidOf("00000000-0000-0000-C000-000000000046"), true},
    {"IMfxTempoMap", guidOf("FF76F7C3-F166-11D1-A8E0-0000A0090DAF"), true},
    {"IMfxMeterMap", guidOf("FF76F7C4-F166-11D1-A8E0-0000A0090DAF"), true},
    {"IMfxKeySigMap", guidOf("A489E601-0247-11D2-A8E0-0000A0090B97"), true},
    {"IMfxMarkerMap", guidOf("1DA99B21-E091-11D2-A8E0-0000A0090B97"), true},
    {"IMfxMarkerMap2", guidOf("1516243C-0D2C-4F9D-964D-F3D73D53F5D1"), true},
    {"IMfxInstruments", guidOf("6BFCA001-043D-11D2-A8E0-0000A0090DAF"), true},
    {"IMfxSelection", guidOf("838C6961-0C50-11D2-A8E0-0000A0090DAF"), false},
    {"IMfxInputPulse", guidOf("F5C46121-3C4A-11D2-A8E0-0000A0090DAF"), true},
    {"IMfxDocumentFactory", guidOf("F228EE01-DE34-11D2-A8E0-0000A0090DAF"), true},
    {"IMfxHostOutputPorts", guidOf("6972E141-1F88-4FEA-B48B-79DB10A638F3"), true},
    {"IMfxNotifyHost", guidOf("439E1EF6-2CBA-48F8-A857-51C5724A4F6C"), true},
    {"IMfxInputCallback", guidOf("FA1B1A27-8B1E-4C4C-9EAE-F8C60E05381D"), true},
    {"IMfxTimeConverter", guidOf("FF94ABA0-4DF9-4120-947D-5E303E49B81F"), true},
    {"IVexilTransport", guidOf("B1B5DBD1-6E24-4522-BEB3-AE016D1D31DF"), true},
    {"IMPTimeInfo", guidOf("0958ECA2-6709-4267-9696-33D56FEC4F6A"), true},
    {"IMPClientServices", guidOf("0958ECA9-6709-4267-9696-33D56FEC4F6A"), true},
    {"IMPAsyncOutput", guidOf("0958ECA7-6709-4267-9696-33D56FEC4F6A"), true},
    {"IMPClientInfo", guidOf("0958ECAA-6709-4267-9696-33D56FEC4F6A"), true},
    {"IConnectionPointContainer", guidOf("B196B284-BAB4-101A-B69C-00AA00341D07"), true},
    {"IConnectionPoint", guidOf("B196B286-BAB4-101A-B69C-00AA00341D07"), true},
    {"sink (plug-ins only)", guidOf("0958ECAB-6709-4267-9696-33D56FEC4F6A"), false},
};

TEST_F(MfxHostContextTest, EveryFaceSharesOneIdentityAndOneCount) {
    IUnknown* identity = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Collects each reference obtained, starting with the identity itself, so its size gives the
    // exact count to expect later.
    std::vector<IUnknown*> held{identity};
    for (const HcFace& face : kHcFaces) {
        // Starts non-null, so a refused query must actually write null to pass.
        void* sentinel = &held;
        void* out = sentinel;
        const HRESULT hr = context->QueryInterface(face.iid, &out);
        if (!face.offered) {
            EXPECT_EQ(hr, E_NOINTERFACE) << face.name;
            EXPECT_EQ(out, nullptr) << face.name;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << face.name;
        ASSERT_NE(out, nullptr) << face.name;
        // COM interfaces begin with the IUnknown methods, so the untyped result can be used as one
        // whichever face was asked for.
        auto* unknown = static_cast<IUnknown*>(out);
        held.push_back(unknown);
        // Asked through this face, IUnknown is the one identity.
        IUnknown* again = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
        EXPECT_EQ(again, identity) << face.name;
        // Given back at once, because it is not in held and would throw the count off.
        again->Release();
    }
    // Both marker identifiers give the same face.
    void* marker = nullptr;
    void* marker2 = nullptr;
    // The rows at 4 and 5 are the older and the newer marker identifier. Both references are
    // released below so that the count stays predictable.
    ASSERT_EQ(context->QueryInterface(kHcFaces[4].iid, &marker), S_OK);
    ASSERT_EQ(context->QueryInterface(kHcFaces[5].iid, &marker2), S_OK);
    EXPECT_EQ(marker, marker2);
    static_cast<IUnknown*>(marker)->Release();
    static_cast<IUnknown*>(marker2)->Release();

    // One count: the creation reference plus one per face held, whichever
    // face adds or releases.
    const ULONG expected = static_cast<ULONG>(held.size()) + 1;
    // With 20 faces offered, held has 21 entries and the count is 22. AddRef through the last face
    // gives 23, and Release through a different one gives 22 again.
    EXPECT_EQ(held.back()->AddRef(), expected + 1);
    EXPECT_EQ(held[1]->Release(), expected);
    for (IUnknown* face : held)
        face->Release();
    // Once the held references are gone the creation reference alone remains, so one AddRef makes
    // two.
    EXPECT_EQ(context->AddRef(), 2u);
    context->Release();

    EXPECT_EQ(context->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(MfxHostContextTest, OnlyAnApplyEffectRunOffersItsSelection) {
    // The values are the selection's start and end ticks followed by three command values, each
    // read back below through its own getter. The -1 shows that a negative value survives.
    ComPtr<CMidiFxContext> run = HcMake(seq, true, {480, 3840, 7, -1, 0x12345678});
    ComPtr<IMfxSelection> selection;
    ASSERT_EQ(run->QueryInterface(IMfxSelection::iid, platform::com::ppvArg(selection.GetAddressOf())),
              S_OK);
    EXPECT_EQ(selection->GetFromTick(), 480);
    EXPECT_EQ(selection->GetThruTick(), 3840);
    EXPECT_EQ(selection->GetCommandValue1(), 7);
    EXPECT_EQ(selection->GetCommandValue2(), -1);
    EXPECT_EQ(selection->GetCommandValue3(), 0x12345678);

    // Without the flag every other face still answers.
    IUnknown* none = nullptr;
    EXPECT_EQ(context->QueryInterface(IMfxSelection::iid, reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(context->GetTicksPerQuarter(), 960);
}

// --- maps ---------------------------------------------------------------------------------

TEST_F(MfxHostContextTest, TempoAnswersComeFromTheProjectAtNineHundredSixtyTicks) {
    // The project's timebase is halved, yet the context must still report 960 ticks to a quarter.
    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    EXPECT_EQ(context->GetTicksPerQuarter(), 960);

    // Tempos are in hundredths of a beat per minute, so 12000 means 120 BPM.
    CTempoEntry faster;
    faster.tick = 1920;
    faster.tempo = 12000;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, faster, nullptr));
    EXPECT_EQ(context->GetTempoEntryCount(), 2);
    // A new tempo applies from its own tick on: 1919 still belongs to entry 0.
    EXPECT_EQ(context->FindTempoIndexAtTick(1919), 0);
    EXPECT_EQ(context->FindTempoIndexAtTick(2000), 1);
    std::int32_t tick = 0;
    std::int32_t tempo = 0;
    EXPECT_EQ(context->GetTempoEntry(1, &tick, &tempo), S_OK);
    EXPECT_EQ(tick, 1920);
    EXPECT_EQ(tempo, 12000);
    // Two entries leave 0 and 1 as the valid indexes, so 2 is the first one refused.
    EXPECT_EQ(context->GetTempoEntry(2, &tick, &tempo), E_INVALIDARG);
    EXPECT_EQ(context->GetTempoEntry(-1, &tick, &tempo), E_INVALIDARG);
    EXPECT_EQ(context->GetTempoEntry(0, nullptr, &tempo), E_POINTER);

    // 100 BPM: a quarter is 600 ms; from 1920 on 120 BPM: 500 ms.
    EXPECT_EQ(context->TickToMilliseconds(960), 600);
    // Two quarters at 600 ms make 1200, and the third, after the change at 1920, adds 500. The
    // next line takes the same path back.
    EXPECT_EQ(context->TickToMilliseconds(2880), 1700);
    EXPECT_EQ(context->MillisecondsToTick(1700), 2880);

    // At 1 BPM a long project's milliseconds no longer fit: the largest
    // value instead; before time zero as well.
    ASSERT_TRUE(seq->GetTempoMap()->RemoveEntry(nullptr, 1));
    // The tick stays at its default. That the first quarter then lasts 60000 ms shows this entry
    // to be in force from the start.
    CTempoEntry slow;
    slow.tempo = 100;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, slow, nullptr));
    EXPECT_EQ(context->TickToMilliseconds(960), 60000);
    // 40000 quarters at 60000 ms are 2,400,000,000 ms, above the signed 32-bit limit of
    // 2,147,483,647.
    EXPECT_EQ(context->TickToMilliseconds(960 * 40000), 2147483647);
    EXPECT_EQ(context->TickToMilliseconds(-960), 2147483647);
}

class MfxHostMeterTest : public MfxHostContextTest {
protected:
    // Runs after the base constructor, which has made the project. It adds two entries to the one
    // the map starts with, so the indexes are 0 for 4/4, 1 for 3/4 and 2 for 6/8.
    MfxHostMeterTest() {
        CMeterMap& meter = *seq->GetMeterMap();
        CMeterEntry three;
        three.measure = 3;
        three.beats = 3;
        // Key signatures sit in the same entries as meters, which is why both faces report the
        // same number of them.
        three.key = 2;
        CMeterEntry six;
        six.measure = 5;
        six.beats = 6;
        // The code is a power of two: 3 means eighths, so a beat here lasts 480 ticks. The 3/4
        // entry keeps the default code, 2, for quarters.
        six.denominatorCode = 3;
        six.key = -3;
        EXPECT_TRUE(meter.InsertEntry(three));
        EXPECT_TRUE(meter.InsertEntry(six));
        // 4/4 for two measures, 3/4 for two: measure 5 starts at 13440.
        sixStart = meter.GetEntry(2)->startTick;
    }
    // Start tick of the 6/8 entry, read from the map so that the tests can place ticks relative to
    // it.
    std::int32_t sixStart = 0;
};

TEST_F(MfxHostMeterTest, MeterAndKeyEntriesAsTheMapHoldsThem) {
    EXPECT_EQ(sixStart, 2 * 3840 + 2 * 2880);
    EXPECT_EQ(context->GetMeterEntryCount(), 3);
    EXPECT_EQ(context->GetKeySigCount(), 3);
    // One tick before the 6/8 entry begins still lies in the 3/4 entry, index 1.
    EXPECT_EQ(context->FindMeterIndexAtTick(sixStart - 1), 1);
    EXPECT_EQ(context->FindKeySigIndex(sixStart), 2);
    std::int32_t tick = 0, beats = 0, code = 0, key = 0;
    EXPECT_EQ(context->GetMeterEntry(2, &tick, &beats, &code), S_OK);
    EXPECT_EQ(tick, sixStart);
    EXPECT_EQ(beats, 6);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(context->GetKeySig(1, &tick, &key), S_OK);
    // Two measures of 4/4 at 3840 ticks each precede the 3/4 entry.
    EXPECT_EQ(tick, 7680);
    EXPECT_EQ(key, 2);
    std::int32_t measure = 0, beat = 0, inBeat = 0;
    // Measures and beats count from 1, ticks within a beat from 0. An eighth is 480 ticks, so 485
    // ticks into measure 5 is beat 2, tick 5.
    EXPECT_EQ(context->TickToMbt(sixStart + 480 + 5, &measure, &beat, &inBeat), S_OK);
    EXPECT_EQ(measure, 5);
    EXPECT_EQ(beat, 2);
    EXPECT_EQ(inBeat, 5);
    EXPECT_EQ(context->MbtToTick(5, 2, 5), sixStart + 485);
    EXPECT_EQ(context->TickToMbt(0, &measure, nullptr, &inBeat), E_POINTER);
    // Three entries make 3 the first index out of range.
    EXPECT_EQ(context->GetMeterEntry(3, &tick, &beats, &code), E_INVALIDARG);
    EXPECT_EQ(context->GetMeterEntry(0, &tick, nullptr, &code), E_POINTER);
    EXPECT_EQ(context->GetKeySig(-1, &tick, &key), E_INVALIDARG);
}

TEST_F(MfxHostMeterTest, APinnedMeterReportsOneEntryButChecksTheRealRange) {
    // A pin takes effect only if the active server is this project's own, so both that and the
    // flag must be set. The pinned index 1 is the 3/4 entry.
    timeEngine.activeServer = seq->GetTimeServer();
    timeEngine.meterPinned = true;
    timeEngine.pinnedMeterIndex = 1;

    EXPECT_EQ(context->GetMeterEntryCount(), 1);
    EXPECT_EQ(context->GetKeySigCount(), 1);
    // This tick really lies in entry 2, and tick 0 on the next line in entry 0; both lookups give
    // the pinned index instead.
    EXPECT_EQ(context->FindMeterIndexAtTick(sixStart + 100), 1);
    EXPECT_EQ(context->FindKeySigIndex(0), 1);
    // Any index the real map has is accepted, and each answers with entry 1: tick 7680, three
    // beats, code 2, key 2.
    for (std::int32_t index : {0, 1, 2}) {
        std::int32_t tick = 0, beats = 0, code = 0, key = 0;
        EXPECT_EQ(context->GetMeterEntry(index, &tick, &beats, &code), S_OK) << index;
        EXPECT_EQ(tick, 7680) << index;
        EXPECT_EQ(beats, 3) << index;
        EXPECT_EQ(code, 2) << index;
        EXPECT_EQ(context->GetKeySig(index, &tick, &key), S_OK) << index;
        EXPECT_EQ(key, 2) << index;
    }
    std::int32_t tick = 0, beats = 0, code = 0;
    // The range check uses the map's three entries, not the single one reported, so 3 is refused
    // while 1 and 2 passed above.
    EXPECT_EQ(context->GetMeterEntry(5, &tick, &beats, &code), E_INVALIDARG);
    EXPECT_EQ(context->GetMeterEntry(3, &tick, &beats, &code), E_INVALIDARG);

    // The tempo face is never pinned.
    EXPECT_EQ(context->GetTempoEntryCount(), seq->GetTempoMap()->GetEntryCount());

    // The pin belongs to the project that plays: another project's context
    // answers from its own map.
    vexil_test::FakeTimeServer other;
    timeEngine.activeServer = &other;
    // The pin is still switched on, but with another server active the context goes back to its
    // three entries.
    EXPECT_EQ(context->GetMeterEntryCount(), 3);
    EXPECT_EQ(context->GetMeterEntry(2, &tick, &beats, &code), S_OK);
    EXPECT_EQ(beats, 6);
}

TEST_F(MfxHostContextTest, MarkersGiveTheirTimeInTheirOwnForm) {
    // The three markers cover the three time forms; two have names and one has none.
    AddMusicalMarker(960, u"Intro", -1);
    CMarker frames;
    frames.kind = CMarker::kSmpteLocked;
    frames.time = 0x0000000500000010;  // only the low 32 bits travel
    frames.name = u"Verse";
    ASSERT_EQ(Markers().AddMarker(frames), 1);
    CMarker samples;
    samples.kind = CMarker::kAbsolute;
    samples.time = 0x000000010000002A;
    // Having no name makes GetMarker return E_FAIL, but the time and format are still filled in,
    // as the loop below checks.
    ASSERT_EQ(Markers().AddMarker(samples), 1);  // unnamed
    ASSERT_EQ(context->GetMarkerCount(), 3);

    // What GetMarker should give for one marker; a null name stands for a marker without one.
    struct Expected {
        std::int32_t time;
        std::int32_t format;
        HRESULT result;
        const char16_t* name;
    };
    // Built by walking the map and looking at each marker's kind, so the test does not depend on
    // the order in which the map keeps markers of different forms.
    std::vector<Expected> expected;
    for (int i = 0; i < 3; ++i) {
        const CMarker& m = *Markers().GetMarker(i);
        if (m.kind == CMarker::kMusical)
            expected.push_back({960, 0, S_OK, u"Intro"});
        else if (m.kind == CMarker::kSmpteLocked)
            expected.push_back({0x10, 1, S_OK, u"Verse"});
        else
            expected.push_back({0x2A, 2, E_FAIL, nullptr});
    }
    for (int i = 0; i < 3; ++i) {
        // Neither -1 is an expected value, so an output left unwritten is noticed.
        std::int32_t time = -1, format = -1;
        WCHAR* name = reinterpret_cast<WCHAR*>(&time);  // must be overwritten
        EXPECT_EQ(context->GetMarker(i, &time, &format, &name), expected[i].result) << i;
        EXPECT_EQ(time, expected[i].time) << i;
        EXPECT_EQ(format, expected[i].format) << i;
        if (expected[i].name) {
            ASSERT_NE(name, nullptr) << i;
            EXPECT_EQ(std::u16string(name), expected[i].name);
            // The name is a copy in COM task memory that the caller owns and has to free.
            CoTaskMemFree(name);
        } else {
            EXPECT_EQ(name, nullptr) << i;
        }
    }

    // A form the map does not know is refused.
    Markers().GetMarker(0)->kind = 7;
    std::int32_t time = 0, format = 0;
    WCHAR* name = nullptr;
    EXPECT_EQ(context->GetMarker(0, &time, &format, &name), E_FAIL);
    EXPECT_EQ(name, nullptr);

    // With three markers, index 3 is the first one refused.
    EXPECT_EQ(context->GetMarker(3, &time, &format, &name), E_INVALIDARG);
    // The index is checked before the pointers: with both wrong the answer is E_INVALIDARG, not
    // E_POINTER.
    EXPECT_EQ(context->GetMarker(-1, nullptr, &format, &name), E_INVALIDARG);
    EXPECT_EQ(context->GetMarker(1, &time, &format, nullptr), E_POINTER);

    // A name that cannot be copied leaves nothing allocated.
    {
        // An unnamed marker would need no allocation and so could not show the failure. Marker 0
        // is passed over because its kind was spoiled above; just one marker is unnamed, so if
        // that is 1, then 2 has a name.
        const int named = Markers().GetMarker(1)->name.IsEmpty() ? 2 : 1;
        // Makes the allocation of the name copy fail until the end of this block.
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_EQ(context->GetMarker(named, &time, &format, &name), E_OUTOFMEMORY);
        EXPECT_EQ(name, nullptr);
    }
}

TEST_F(MfxHostContextTest, FindingMarkersAndThePitchInForce) {
    // A pitch of -1 means the marker sets none, so B and D leave the pitch of an earlier marker in
    // force.
    AddMusicalMarker(480, u"A", 2);
    AddMusicalMarker(960, u"B", -1);
    AddMusicalMarker(1920, u"C", 7);
    AddMusicalMarker(2880, u"D", -1);
    // The search gives the last marker at or before the tick: 1000 falls after B at 960 and before
    // C at 1920. On the next line a marker's own tick already counts as its own.
    EXPECT_EQ(context->FindMarkerIndex(1000), 1);
    EXPECT_EQ(context->FindMarkerIndex(2880), 3);

    // Read from the map rather than written as a number, so the test holds for whatever pitch the
    // project has.
    const std::int32_t projectPitch = Markers().GetProjectPitch();
    struct Case {
        std::int32_t tick;
        std::int32_t pitch;
    };
    // Expected values follow the search backwards from the tick: the nearest earlier marker that
    // has a pitch wins, and the project's pitch applies when there is none.
    const Case cases[] = {
        {100, projectPitch},  // before the first marker
        {480, 2},
        {1000, 2},  // B has none: back to A
        {1920, 7},
        {5000, 7},  // D has none: back to C
    };
    for (const Case& c : cases) {
        MfxTimeRecord at{};
        at.format = kMfxTimeTicks;
        at.ticks = c.tick;
        // Not a pitch any case expects, so a call that returns S_OK without writing is caught.
        std::int32_t pitch = -100;
        EXPECT_EQ(context->GetPitchAtTime(&at, &pitch), S_OK) << c.tick;
        EXPECT_EQ(pitch, c.pitch) << c.tick;
    }
    std::int32_t pitch = 0;
    EXPECT_EQ(context->GetPitchAtTime(nullptr, &pitch), E_POINTER);

    // Without markers the project's pitch.
    ComPtr<CMidiFxContext> bare;
    // A second project, so that the markers added above play no part in the answer.
    CSeq* empty = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(empty, nullptr);
    bare = HcMake(empty);
    MfxTimeRecord at{};
    at.format = kMfxTimeTicks;
    EXPECT_EQ(bare->GetPitchAtTime(&at, &pitch), S_OK);
    EXPECT_EQ(pitch, empty->GetMarkerMap()->GetProjectPitch());
    // The context is let go before its project is destroyed; the opposite order has a test of its
    // own further down.
    bare = nullptr;
    EXPECT_EQ(CSeq::Destroy(empty), S_OK);
}

TEST_F(MfxHostContextTest, TimeRecordsConvertThroughTheProjectsTimeServer) {
    MfxTimeRecord record{};
    record.format = kMfxTimeTicks;
    // In 4/4 each beat has 960 ticks, so tick 1920 is the start of beat 3 in measure 1, both
    // counted from 1.
    record.ticks = 1920;
    // The record is converted in place: its format field changes together with the value.
    ASSERT_EQ(context->ConvertMfxTime(&record, kMfxTimeMbt), S_OK);
    EXPECT_EQ(record.format, std::uint32_t{kMfxTimeMbt});
    EXPECT_EQ(record.mbt.measure, 1u);
    EXPECT_EQ(record.mbt.beat, 3);
    EXPECT_EQ(context->ConvertMfxTime(nullptr, kMfxTimeTicks), E_POINTER);
}

TEST(MfxHostContextWithoutProject, MapsAndPortsFailCleanly) {
    ComPtr<CMidiFxContext> context = HcMake(nullptr);
    // This answer needs no project, while the counts below fall to zero.
    EXPECT_EQ(context->GetTicksPerQuarter(), 960);
    EXPECT_EQ(context->GetTempoEntryCount(), 0);
    EXPECT_EQ(context->GetMeterEntryCount(), 0);
    EXPECT_EQ(context->GetMarkerCount(), 0);
    std::int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(context->GetMeterEntry(0, &a, &b, &c), E_FAIL);
    std::int32_t count = 5;
    // Made non-null, like the 5 in count, so the failing call has to clear both outputs instead of
    // leaving them for a caller to use.
    MfxOutputPort* ports = reinterpret_cast<MfxOutputPort*>(&count);
    EXPECT_EQ(context->GetOutputPorts(&count, &ports), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ports, nullptr);
    EXPECT_EQ(context->GetOutputPorts(nullptr, &ports), E_POINTER);
}

// --- a project that goes before its contexts --------------------------------------------

// The program's context factory, registered while a test runs.
class HcRealContextFactory {
public:
    // The registration is global, so the destructor takes it back and later tests do not inherit
    // the factory.
    HcRealContextFactory() { SetMidiFxContextFactory(&MidiFxContextFactory()); }
    ~HcRealContextFactory() { SetMidiFxContextFactory(nullptr); }
};

TEST_F(MfxHostContextTest, ContextsKeptByPlugInsAnswerFromNoProjectOnceItIsGone) {
    // Must come before the project below is created, so that the project can get its own context
    // from the factory.
    HcRealContextFactory registered;
    CSeq* doomed = CSeq::CreateDefault();
    ASSERT_NE(doomed, nullptr);
    // Goes into the fixture's project, not the doomed one; the last check expects this marker to
    // be still there.
    AddMusicalMarker(0, u"Kept", -1);
    // The project's own context, as a synth keeps it, and a chain's.
    IMidiFxContext* own = doomed->GetMidiFxContext();
    ASSERT_NE(own, nullptr);
    // The cast holds because the factory registered above makes contexts of this class.
    auto* ownContext = static_cast<CMidiFxContext*>(own);
    // This reference keeps the context alive past its project, as a plug-in holding on to it
    // would.
    ownContext->AddRef();
    ComPtr<CMidiFxContext> chains = HcMake(doomed);
    ASSERT_EQ(chains->GetTempoEntryCount(), 1);
    // Destroying succeeds although both contexts are still referenced; the references hold the
    // contexts, not the project.
    ASSERT_EQ(CSeq::Destroy(doomed), S_OK);

    // Both kinds of context must have let go of the project, the one it made itself as well as the
    // one created on it from outside.
    for (CMidiFxContext* kept : {ownContext, chains.Get()}) {
        EXPECT_EQ(kept->GetSeq(), nullptr);
        EXPECT_EQ(kept->GetTempoEntryCount(), 0);
        EXPECT_EQ(kept->GetMeterEntryCount(), 0);
        EXPECT_EQ(kept->GetMarkerCount(), 0);
        std::int32_t count = -1;
        MfxOutputPort* ports = nullptr;
        EXPECT_EQ(kept->GetOutputPorts(&count, &ports), E_FAIL);
    }
    // Balances the AddRef above; the other context is released by its ComPtr.
    ownContext->Release();
    // Another project's context keeps its own project.
    EXPECT_EQ(context->GetSeq(), seq);
    EXPECT_EQ(context->GetMarkerCount(), 1);
}

// --- pulses -------------------------------------------------------------------------------

TEST(MfxHostPulses, OpenRequestsAreEndedWhenTheContextGoes) {
    // The count is shared by the whole engine, so the test measures changes against this value
    // instead of expecting zero.
    const std::int32_t before = InputThread().GetPulseClientCount();
    // A plain pointer rather than a ComPtr, because the test checks that its own Release returns
    // zero.
    CMidiFxContext* context = CMidiFxContext::Create(nullptr);
    ASSERT_NE(context, nullptr);
    std::int32_t interval = 0;
    EXPECT_EQ(context->GetPulseInterval(&interval), S_OK);
    EXPECT_EQ(interval, 500);
    EXPECT_EQ(context->GetPulseInterval(nullptr), E_POINTER);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(context->BeginPulses(), S_OK);
    EXPECT_EQ(context->EndPulses(), S_OK);
    // Three begins and one end leave two open, and the engine's count has risen by the same two.
    EXPECT_EQ(context->GetPulseRequests(), 2);
    EXPECT_EQ(InputThread().GetPulseClientCount(), before + 2);
    // The last release also ends the two requests still open, which brings the engine's count back
    // to where it began.
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(InputThread().GetPulseClientCount(), before);
}

// A plug-in that ends more than it began cannot take pulses from another
// context's plug-in: the engine-wide count stays with the other's request.
TEST(MfxHostPulses, EndsWithoutABeginLeaveOtherContextsPulsing) {
    const std::int32_t before = InputThread().GetPulseClientCount();
    ComPtr<CMidiFxContext> other = HcMake(nullptr);
    ComPtr<CMidiFxContext> careless = HcMake(nullptr);
    ASSERT_TRUE(other && careless);
    ASSERT_EQ(other->BeginPulses(), S_OK);
    ASSERT_EQ(careless->BeginPulses(), S_OK);
    // Of three ends, the first matches the begin and the other two must have no effect: the
    // context's own count stops at zero and the engine keeps the other context's request.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(careless->EndPulses(), S_OK);
    EXPECT_EQ(careless->GetPulseRequests(), 0);
    EXPECT_EQ(InputThread().GetPulseClientCount(), before + 1);
    // A begin after the surplus ends counts as one open request again.
    ASSERT_EQ(careless->BeginPulses(), S_OK);
    // Had the surplus ends been remembered as a negative balance, this begin would not bring the
    // count to one.
    EXPECT_EQ(careless->GetPulseRequests(), 1);
    // Its release ends the one request it has open and leaves the other context's alone.
    careless = nullptr;
    EXPECT_EQ(InputThread().GetPulseClientCount(), before + 1);
    other = nullptr;
    EXPECT_EQ(InputThread().GetPulseClientCount(), before);
}

// --- output ports -------------------------------------------------------------------------

// Two soft-synth outputs and one router output beside the hardware ports.
class HcProjectPorts final : public IProjectMidiPorts {
public:
    // One output for each synth the fixture puts in its rack. The failure test raises it to 4 so
    // that the two disagree.
    std::int32_t synthOutputs = 3;
    std::int32_t GetSynthOutputCount() override { return synthOutputs; }
    // No device object stands behind a synth or project output here, so the port records have to
    // be filled without one.
    CMidiOutDev* GetSynthOutput(std::int32_t) override { return nullptr; }
    std::u16string GetSynthDisplayName(std::int32_t) override { return u"Synth"; }
    // The one project output becomes the last of the six records.
    std::int32_t GetProjectOutputCount() override { return 1; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return nullptr; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return u""; }
    std::int32_t GetRackInputCount() override { return 0; }
    std::u16string GetRackInputName(std::int32_t) override { return u""; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return synthOutputs; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return u"Synth"; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t) override { return 0; }
    CDestinations* GetDestinations() override { return nullptr; }
};
// Global because the lookup function given to the program captures nothing and can reach only an
// object of static lifetime. State set by a test stays here until the fixture resets it.
HcProjectPorts g_hcProjectPorts;

class MfxHostPortsTest : public vexil_test::SeqFixture {
protected:
    MfxHostPortsTest() {
        // Installed before any device is created and removed as the last step of the destructor.
        SetMidiDeviceCore(&core);
        for (const char16_t* name : {u"Host Ports A", u"Host Ports B"}) {
            platform::midi::LoopbackOptions options;
            options.name = name;
            // The loopback ports must exist before the device list is built, or they could not be
            // opened by name below.
            platform::midi::AddLoopbackPair(options);
        }
        CreateMidiOutDevices(0);
        EXPECT_TRUE(InitMidiOutputs());
        // Whatever the initialization opened is closed again, so the two ports opened next are the
        // only hardware outputs, in this order.
        CloseAllMidiOutputs();
        EXPECT_EQ(OpenMidiOutputByName(u"Host Ports A"), 1);
        EXPECT_EQ(OpenMidiOutputByName(u"Host Ports B"), 1);
        SetProjectMidiPortsLookup([](CBaseSeqCont*) -> IProjectMidiPorts* { return &g_hcProjectPorts; });
        // Class A appears twice with B in between, which lets the test tell a number within a
        // class from a position in the rack.
        racks.synths = {{kHcSynthA, 2}, {kHcSynthB, 2}, {kHcSynthA, 2}};
        CreateSeq();
        context = HcMake(seq);
    }
    // Undoes the setup with the context first, then the lookup, the ports, the loopback pairs and
    // finally the device core they were made under.
    ~MfxHostPortsTest() override {
        context = nullptr;
        SetProjectMidiPortsLookup(nullptr);
        // Back to the defaults, since the failure test changes the number of synth outputs in this
        // shared object.
        g_hcProjectPorts = HcProjectPorts{};
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }

    vexil_test::PortPassingSeqCore core;
    vexil_test::FakeSynthRacks racks;
    ComPtr<CMidiFxContext> context;
};

TEST_F(MfxHostPortsTest, EveryOutputPortGetsATwentyEightByteRecord) {
    ASSERT_EQ(GetMidiOutPortCount(), 2);
    std::int32_t count = 0;
    MfxOutputPort* ports = nullptr;
    ASSERT_EQ(context->GetOutputPorts(&count, &ports), S_OK);
    // Two hardware ports, three synths and one project output.
    ASSERT_EQ(count, 6);
    ASSERT_NE(ports, nullptr);

    struct Row {
        GUID clsid;
        std::int32_t instance;
    };
    // Records run in the order hardware, synths, project outputs. The instance counts earlier
    // synths of the same class: B is 0 although it is second in the rack, and the second A is 1.
    // Ports that are not synths have a zero class and -1.
    const Row rows[] = {{GUID_NULL, -1}, {GUID_NULL, -1}, {kHcSynthA, 0},
                        {kHcSynthB, 0},  {kHcSynthA, 1},  {GUID_NULL, -1}};
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(ports[i].index, i);
        EXPECT_EQ(ports[i].clsid, rows[i].clsid) << i;
        EXPECT_EQ(ports[i].instance, rows[i].instance) << i;
        EXPECT_EQ(ports[i].reserved, 0) << i;
    }
    // The second synth of class A, byte for byte: index 4, the class
    // identifier in its stored form, instance 1, then zero.
    const std::uint8_t golden[28] = {4, 0, 0, 0,                                      // index
                                     0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1,  // class
                                     1, 0, 0, 0,                                      // instance
                                     0, 0, 0, 0};
    // Comparing raw bytes fixes field order, widths and padding, which the checks by field name
    // above would not notice.
    EXPECT_EQ(std::memcmp(&ports[4], golden, sizeof golden), 0);
    // A hardware port: zero class identifier, instance -1.
    const std::uint8_t hardware[28] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&ports[1], hardware, sizeof hardware), 0);
    // The records come as one task-memory block that the caller frees with a single call.
    CoTaskMemFree(ports);
}

TEST_F(MfxHostPortsTest, AFailingSynthQueryOrAllocationLeavesNothing) {
    // One synth port more than the rack holds.
    g_hcProjectPorts.synthOutputs = 4;
    std::int32_t count = -1;
    MfxOutputPort* ports = nullptr;
    // The project reports four synths and the rack knows three, so the query for the fourth fails,
    // and with it the whole call: no shortened list is returned.
    EXPECT_EQ(context->GetOutputPorts(&count, &ports), E_INVALIDARG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ports, nullptr);

    // Agrees with the rack again, so the next failure can come from the allocation alone.
    g_hcProjectPorts.synthOutputs = 3;
    platform::com::TaskMemFailureGuard fail(0);
    EXPECT_EQ(context->GetOutputPorts(&count, &ports), E_OUTOFMEMORY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ports, nullptr);
}

// --- transport, notifications and input -----------------------------------------------------

class HcTransport final : public vexil_test::FakeUnknown<IVexilTransport> {
public:
    // Like the other methods, writes down its arguments as text and returns the preset result, so
    // the test can check what arrived and in which order.
    HRESULT SetTransportState(std::uint32_t state, std::uint32_t value) override {
        calls.push_back("set state " + std::to_string(state) + " " + std::to_string(value));
        return result;
    }
    HRESULT GetTransportState(std::uint32_t state, std::uint32_t* value) override {
        calls.push_back("get state " + std::to_string(state));
        *value = 1;
        return result;
    }
    HRESULT SetTransportTime(std::uint32_t which, const TimeRecord* time) override {
        calls.push_back("set time " + std::to_string(which) + " " + std::to_string(time->format));
        return result;
    }
    HRESULT GetTransportTime(std::uint32_t which, TimeRecord* time) override {
        calls.push_back("get time " + std::to_string(which));
        // Overwrites the caller's format with a value the test can recognize.
        time->format = 3;
        return result;
    }
    std::vector<std::string> calls;
    // S_FALSE differs from both S_OK and the E_UNEXPECTED given without a transport, so seeing it
    // proves that the answer came from this object.
    HRESULT result = S_FALSE;
};

TEST(MfxHostTransport, ForwardsToTheRegisteredTransportOnly) {
    ComPtr<CMidiFxContext> context = HcMake(nullptr);
    std::uint32_t value = 0;
    TimeRecord time{};
    // The later "set time 1 5" entry shows this value arriving at the transport unchanged.
    time.format = 5;

    // Null outs first, then the missing transport.
    EXPECT_EQ(context->GetTransportState(1, nullptr), E_POINTER);
    EXPECT_EQ(context->SetTransportTime(0, nullptr), E_POINTER);
    EXPECT_EQ(context->GetTransportTime(0, nullptr), E_POINTER);
    EXPECT_EQ(context->SetTransportState(1, 1), E_UNEXPECTED);
    EXPECT_EQ(context->GetTransportState(1, &value), E_UNEXPECTED);
    EXPECT_EQ(context->SetTransportTime(1, &time), E_UNEXPECTED);
    EXPECT_EQ(context->GetTransportTime(2, &time), E_UNEXPECTED);

    HcTransport transport;
    ASSERT_EQ(SetTransportListener(&transport), S_OK);
    EXPECT_EQ(context->SetTransportState(5, 1), S_FALSE);
    EXPECT_EQ(context->GetTransportState(3, &value), S_FALSE);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(context->SetTransportTime(1, &time), S_FALSE);
    EXPECT_EQ(context->GetTransportTime(2, &time), S_FALSE);
    EXPECT_EQ(time.format, 3u);
    // Refused before it is forwarded: the list below holds four calls and none for this one.
    EXPECT_EQ(context->GetTransportState(1, nullptr), E_POINTER);
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"set state 5 1", "get state 3",
                                                         "set time 1 5", "get time 2"}));
    ASSERT_EQ(SetTransportListener(nullptr), S_OK);
    // The count is back to the object's own reference, so registering, calling and unregistering
    // have left none behind.
    EXPECT_EQ(transport.refs.load(), 1u);
}

TEST(MfxHostNotifications, NoticesThisHostDoesNotTakeFail) {
    ComPtr<CMidiFxContext> context = HcMake(nullptr);
    vexil_test::FakeRouter router;
    // Valid codes for other hosts and a bare number are refused alike, even with a usable object
    // passed along.
    for (std::uint32_t code : {kMfxNotifyRack1, kMfxNotifyRack2, 3u})
        EXPECT_EQ(context->NotifyHost(code, reinterpret_cast<std::uintptr_t>(&router), 0), E_FAIL)
            << code;
    // A router's new outputs are taken; without a project there are no
    // destinations to bring up to date.
    EXPECT_EQ(context->NotifyHost(kMfxNotifyRouterOutputs, reinterpret_cast<std::uintptr_t>(&router),
                                  0),
              S_FALSE);
    // The context took the router's notice without keeping a reference to it.
    EXPECT_EQ(router.refs.load(), 1u);
}

TEST(MfxHostInput, PlugInInputWaitsInTimeOrderForTheInputThread) {
    ComPtr<CMidiDataQueue> drained = CMidiDataQueue::Create(16);
    // Pending plug-in input is shared by the whole program rather than held per context, so
    // leftovers would spoil the counts below.
    TakeMfxPluginInput(*drained.Get());  // whatever an earlier test left
    drained->Clear();

    ComPtr<CMidiFxContext> context = HcMake(nullptr);
    // The message is packed from the low byte up: 0x90 is the status, 0x7F the first data byte and
    // 0x40 the second. The later time is sent first on purpose.
    EXPECT_EQ(context->OnInput(0x00407F90, 200), S_OK);
    EXPECT_EQ(context->OnInput(0x00000AC3, 100), S_OK);
    // The low byte is 0x70, below 0x80, so it cannot be a status.
    EXPECT_EQ(context->OnInput(0x00004070, 50), E_INVALIDARG);  // no status byte
    EXPECT_EQ(context->OnInput(0x0080FF90, 50), E_INVALIDARG);  // data above 127

    // The two refused messages left nothing behind. The records come out by time, 100 before 200,
    // not in the order they were sent.
    EXPECT_EQ(TakeMfxPluginInput(*drained.Get()), 2);
    ASSERT_EQ(drained->GetCount(), 2);
    const MfxDataRecord first = *drained->At(0);
    const MfxDataRecord second = *drained->At(1);
    EXPECT_EQ(first.time, 100);
    EXPECT_EQ(first.status, 0xC3);
    EXPECT_EQ(first.data1, 0x0A);
    EXPECT_EQ(second.time, 200);
    EXPECT_EQ(second.status, 0x90);
    EXPECT_EQ(second.data1, 0x7F);
    EXPECT_EQ(second.data2, 0x40);
    // Taking the input empties the pending list, so a second call finds nothing.
    EXPECT_EQ(TakeMfxPluginInput(*drained.Get()), 0);

    // Without a reader the queue stops growing at its limit.
    for (std::int32_t i = 0; i < kMaxPendingMfxInput; ++i)
        ASSERT_EQ(context->OnInput(0x00003C90, static_cast<std::uint32_t>(i)), S_OK);
    // The first message past the limit is refused and the pending ones stay, as the count taken
    // next confirms.
    EXPECT_EQ(context->OnInput(0x00003C90, 0), E_OUTOFMEMORY);
    drained->Clear();
    EXPECT_EQ(TakeMfxPluginInput(*drained.Get()), kMaxPendingMfxInput);
    // Draining makes room, so input is accepted again.
    EXPECT_EQ(context->OnInput(0x00003C90, 0), S_OK);
    // Removes that last message so that later tests start with nothing pending.
    TakeMfxPluginInput(*drained.Get());
}

// --- handing plug-ins the input callback ----------------------------------------------------

class HcPlugIn final : public platform::com::ComObject<HcPlugIn, IMfxHostContext> {
public:
    HRESULT SetInputCallback(IMfxInputCallback* callback) override {
        // Kept without a reference, which is enough for comparing addresses; the test never calls
        // through it.
        last = callback;
        ++calls;
        // An unusual success code, so the test can see the plug-in's own result being passed back.
        return 7;
    }
    IMfxInputCallback* last = nullptr;
    int calls = 0;
};

// A soft synth that also takes the host's input callback.
class HcSynth final : public vexil_test::FakeMfxSoftSynth, public IMfxHostContext {
public:
    // Both bases bring in IUnknown. Sending its three methods to the fake synth gives the object
    // one identity and one reference count whichever base it is used through.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return vexil_test::FakeMfxSoftSynth::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return vexil_test::FakeMfxSoftSynth::AddRef(); }
    ULONG Release() override { return vexil_test::FakeMfxSoftSynth::Release(); }
    HRESULT SetInputCallback(IMfxInputCallback* callback) override {
        last = callback;
        return 7;
    }
    IMfxInputCallback* last = nullptr;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        // Adds the host-context interface to what the fake synth offers and refuses other
        // identifiers.
        if (riid != IMfxHostContext::iid)
            return E_NOINTERFACE;
        *ppv = static_cast<IMfxHostContext*>(this);
        // A pointer handed out by a query carries a reference that the caller releases.
        AddRef();
        return S_OK;
    }
};

TEST(MfxHostPlugIns, APlugInIsHandedTheInputCallbackFace) {
    ComPtr<CMidiFxContext> context = HcMake(nullptr);
    ComPtr<HcPlugIn> plugIn = platform::com::MakeComObject<HcPlugIn>();
    ComPtr<IMfxInputCallback> face;
    // Asked for separately to learn the address of this face, which is what the plug-in must
    // receive rather than the context's own pointer.
    ASSERT_EQ(context->QueryInterface(IMfxInputCallback::iid, platform::com::ppvArg(face.GetAddressOf())),
              S_OK);

    EXPECT_EQ(SetMfxPluginContext(context.Get(), static_cast<IMfxHostContext*>(plugIn.Get())), 7);
    EXPECT_EQ(plugIn->last, face.Get());
    // A null context is not an error: it passes a null callback to the plug-in, which takes the
    // earlier one away.
    EXPECT_EQ(SetMfxPluginContext(nullptr, static_cast<IMfxHostContext*>(plugIn.Get())), 7);
    EXPECT_EQ(plugIn->last, nullptr);

    // A registered synth input is handed the callback the same way.
    ComPtr<HcSynth> synth = platform::com::MakeComObject<HcSynth>();
    EXPECT_EQ(context->RegisterSynthInput(synth.Get()), 7);
    EXPECT_EQ(synth->last, face.Get());
    EXPECT_EQ(context->RegisterSynthInput(nullptr), E_POINTER);
    ComPtr<vexil_test::FakeMfxSoftSynth> plain = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    // A synth without the host-context interface is still accepted; there is just nothing to hand
    // it, so the result is 0.
    EXPECT_EQ(context->RegisterSynthInput(plain.Get()), 0);

    // A plug-in without the host-context interface answers nothing.
    vexil_test::FakeRouter router;
    EXPECT_EQ(SetMfxPluginContext(context.Get(), &router), 0);
    // Asking the router for the interface it lacks has left its reference count as it was.
    EXPECT_EQ(router.refs.load(), 1u);

    // The host services are the context itself.
    IUnknown* identity = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(context->GetHostServices(), identity);
    // Balances the query above; what GetHostServices returns is only compared, not released.
    identity->Release();
}

}  // namespace
