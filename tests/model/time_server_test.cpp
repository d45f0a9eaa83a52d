// The time server: its interfaces and identity, the settings it accepts and
// refuses, conversions through the tempo map (with the transport's pinned
// tempo entry), the now position while stopped and while playing, the
// MIDI-effect map answers with their error returns, and snapshot copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include "interfaces/mfx_time.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"

namespace {

using model_test::Meter;
using model_test::Tempo;
using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeTimeMapProject;
using vexil_test::FakeTimeServerEngine;

// Positions are 64-bit fixed point: one tick is 65536 UTicks, so the low 16 bits hold the fraction
// of a tick. A quarter note is 960 ticks, or 62914560 UTicks.
constexpr std::int64_t kServerTick = 65536;

// Create hands back an object that already carries one reference, so Attach takes it over without
// adding another. Assigning it in a way that adds a reference would leave the count at 2 and the
// server would never be destroyed.
ComPtr<CTimeServer> NewServer() {
    ComPtr<CTimeServer> server;
    server.Attach(CTimeServer::Create());
    return server;
}

// 120 BPM from the start, 60 BPM from tick 1920 (1.0 s).
void UseTempoChange(CTimeServer& server) {
    // The ASSERT macros here return only from this helper. A failed insert marks the test as
    // failed, but the calling test still runs on with whatever map it has.
    CTempoMap& map = *server.GetTempoMap();
    // Tempos are in hundredths of a BPM, so 12000 is 120 BPM. Two quarters of 0.5 s each put tick
    // 1920 at 1.0 s, the point most expected values below are worked from.
    ASSERT_TRUE(map.Reset(nullptr, Tempo(12000, 0)));
    ASSERT_TRUE(map.InsertEntry(nullptr, Tempo(6000, 1920), nullptr));
}

// Release returns the count left after it, so the pair reports the count as it stood before the
// call and changes nothing in the end.
ULONG RefCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(TimeServer, CreatesWithDefaultsAndOneReference) {
    auto server = NewServer();
    ASSERT_TRUE(server);
    // The server has several interface bases, so a conversion must name the one meant. The
    // ITimeServer part is the one used as the object's identity throughout these tests.
    EXPECT_EQ(RefCount(static_cast<ITimeServer*>(server.Get())), 1u);  // held by the ComPtr
    EXPECT_EQ(server->GetSampleRate(), 44100);
    EXPECT_EQ(server->GetTimebase(), 960);
    std::int64_t now = -1;
    EXPECT_EQ(server->GetMidiUTicks(&now), S_OK);
    EXPECT_EQ(now, 0);
    ASSERT_NE(server->GetTempoMap(), nullptr);
    ASSERT_NE(server->GetMeterMap(), nullptr);
    // The maps are bound to the server that owns them.
    EXPECT_EQ(server->GetTempoMap()->GetTimeServer(), static_cast<ITimeServer*>(server.Get()));
    EXPECT_EQ(server->GetMeterMap()->GetTimeServer(), static_cast<ITimeServer*>(server.Get()));
}

TEST(TimeServer, AnswersItsFiveInterfacesAndLeavesOthersUntouched) {
    auto server = NewServer();
    ITimeServer* primary = server.Get();
    // ITimeConvert is answered with the same pointer as ITimeServer, while the three plug-in
    // interfaces each have their own part of the object and so need their own expected address.
    struct Case {
        IID iid;
        void* expected;
    } cases[] = {
        {uuidof<IUnknown>(), static_cast<ITimeServer*>(server.Get())},
        {uuidof<ITimeConvert>(), static_cast<ITimeServer*>(server.Get())},
        {uuidof<ITimeServer>(), static_cast<ITimeServer*>(server.Get())},
        {uuidof<IMfxTempoMap>(), static_cast<IMfxTempoMap*>(server.Get())},
        {uuidof<IMfxMeterMap>(), static_cast<IMfxMeterMap*>(server.Get())},
        {uuidof<IMfxTimeConverter>(), static_cast<IMfxTimeConverter*>(server.Get())},
    };
    // Each successful query adds a reference. The loop takes two per row and releases two, so a
    // part that counted separately or forgot to count would show up as a difference at the end.
    const ULONG before = RefCount(primary);
    for (const Case& c : cases) {
        void* out = nullptr;
        ASSERT_EQ(primary->QueryInterface(c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        // Every part leads back to the same identity.
        IUnknown* part = static_cast<IUnknown*>(out);
        void* identity = nullptr;
        ASSERT_EQ(part->QueryInterface(uuidof<IUnknown>(), &identity), S_OK);
        EXPECT_EQ(identity, static_cast<void*>(primary));
        static_cast<IUnknown*>(identity)->Release();
        part->Release();
    }
    EXPECT_EQ(RefCount(primary), before);

    // A refused query leaves the out pointer as it was instead of clearing it, so a caller has to
    // go by the HRESULT and not by testing the pointer for null.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* out = sentinel;
    // The refusal is asked for through a secondary part, which shows that the plug-in faces share
    // the answers given by the primary one.
    IMfxMeterMap* meterFace = server.Get();
    EXPECT_EQ(meterFace->QueryInterface(uuidof<ITimerCallback>(), &out), E_NOINTERFACE);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(primary->QueryInterface(uuidof<IUnknown>(), nullptr), E_POINTER);
    EXPECT_EQ(RefCount(primary), before);
}

TEST(TimeServer, AcceptsOnlyValidTimebasesAndSampleRates) {
    auto server = NewServer();
    // The rows fit multiples of 24 from 48 to 960. 500 is no multiple, 24 is too low, and 984 is
    // 41 * 24 but lies above the top.
    struct {
        std::int32_t value;
        HRESULT expected;
    } timebases[] = {{480, S_OK}, {500, E_INVALIDARG}, {24, E_INVALIDARG}, {984, E_INVALIDARG},
                     {48, S_OK},  {960, S_OK},         {0, E_INVALIDARG},  {-48, E_INVALIDARG},
                     {72, S_OK},  {1920, E_INVALIDARG}};
    for (const auto& c : timebases) {
        // Read afresh for each row, because a refused value must leave the last accepted one
        // standing: after 480 is taken, 500 is refused and the timebase is still 480.
        const std::int32_t before = server->GetTimebase();
        EXPECT_EQ(server->SetTimebase(c.value), c.expected) << c.value;
        EXPECT_EQ(server->GetTimebase(), c.expected == S_OK ? c.value : before) << c.value;
    }

    // Zero and negative rates are refused and keep the default; 1 is already accepted, so the
    // lower limit lies exactly between 0 and 1.
    EXPECT_EQ(server->SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(server->SetSampleRate(-44100), E_INVALIDARG);
    EXPECT_EQ(server->GetSampleRate(), 44100);
    EXPECT_EQ(server->SetSampleRate(1), S_OK);
    EXPECT_EQ(server->GetSampleRate(), 1);
    EXPECT_EQ(server->SetSampleRate(96000), S_OK);
    EXPECT_EQ(server->GetSampleRate(), 96000);
}

TEST(TimeServerConversion, LengthsAtOneTempo) {
    auto server = NewServer();
    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));  // 500,000 us a quarter
    // The first argument is a length and the second the place where it starts. At 0.5 s a quarter,
    // 0.5 s is 960 * 65536 = 62914560 UTicks; with a single tempo the start makes no difference,
    // and a negative length only changes the sign.
    EXPECT_EQ(server->ToUTicks(0.5, 0.0), 62914560);
    EXPECT_EQ(server->ToUTicks(0.5, 1.0), 62914560);
    EXPECT_EQ(server->ToUTicks(-0.5, 0.0), -62914560);
    EXPECT_DOUBLE_EQ(server->ToSeconds(62914560, 0), 0.5);
    EXPECT_DOUBLE_EQ(server->ToSeconds(62914560, 10 * 62914560), 0.5);
    EXPECT_DOUBLE_EQ(server->ToSeconds(-62914560, 0), -0.5);
}

TEST(TimeServerConversion, LengthsDependOnWhereTheyStart) {
    auto server = NewServer();
    UseTempoChange(*server.Get());
    // A length is the distance between two converted positions, so it can straddle the tempo
    // change at 1.0 s. In the last row, 0.125 s at 120 BPM gives 240 ticks and 0.125 s at 60 BPM
    // gives 120, together 360.
    struct {
        double seconds, start;
        std::int64_t uticks;
    } lengths[] = {
        {1.0, 0.0, 1920 * kServerTick},    // 2 quarters at 120
        {1.5, 0.0, 2400 * kServerTick},    // then half a quarter at 60
        {1.0, 0.5, 1440 * kServerTick},    // U(1.5) - U(0.5)
        {1.0, 2.0, 960 * kServerTick},     // wholly at 60
        {0.25, 0.875, 360 * kServerTick},  // 0.125 s at each tempo
    };
    for (const auto& c : lengths) {
        EXPECT_EQ(server->ToUTicks(c.seconds, c.start), c.uticks) << c.seconds << " " << c.start;
        // ToSeconds wants its start in UTicks, not seconds, so the start is first converted as a
        // length measured from zero.
        const std::int64_t startTicks = server->ToUTicks(c.start, 0.0);
        EXPECT_NEAR(server->ToSeconds(c.uticks, startTicks), c.seconds, 1e-12);
    }
}

// Whole and fractional positions away from the half tick before a tempo
// change come back exactly; seconds come back within half a UTick.
TEST(TimeServerConversion, RoundTripsOverARandomMap) {
    auto server = NewServer();
    CTempoMap& map = *server->GetTempoMap();
    // The fixed seed makes a failing map and position come up again on the next run.
    std::mt19937 rng(20261214);
    // 20 to 300 BPM. The lower end sets the error bound used further down, so the two must change
    // together.
    std::uniform_int_distribution<int> tempo(2000, 30000);
    // A gap of at least 1 keeps the ticks strictly rising, so no two entries fall on the same
    // tick.
    std::uniform_int_distribution<int> gap(1, 4000);
    int tick = 0;
    ASSERT_TRUE(map.Reset(nullptr, Tempo(tempo(rng), 0)));
    for (int i = 0; i < 200; ++i) {
        tick += gap(rng);
        ASSERT_TRUE(map.InsertEntry(nullptr, Tempo(tempo(rng), tick), nullptr));
    }
    // The range runs 2000 ticks past the last change, so the open-ended stretch after the final
    // entry is tested as well.
    std::uniform_int_distribution<std::int64_t> position(0, std::int64_t{tick + 2000} * kServerTick);
    for (int i = 0; i < 20000; ++i) {
        // Clearing bit 15 keeps the fraction under half a tick: low bits of 0xC123 become 0x4123,
        // while the whole tick is unchanged.
        std::int64_t u = position(rng) & ~std::int64_t{0x8000};  // fraction below a half
        const double s = server->ToSeconds(u, 0);
        ASSERT_EQ(server->ToUTicks(s, 0.0), u) << u;
        // Adding a microsecond gives a time that need not fall on a UTick, so here the seconds are
        // rounded on the way and only closeness can be asked for.
        const double back = server->ToSeconds(server->ToUTicks(s + 1e-6, 0.0), 0);
        // At 20 BPM a quarter lasts 3 s and holds 960 * 65536 UTicks, so half a UTick is about
        // 2.4e-8 s. Faster tempos have shorter UTicks and stay within the same bound.
        const double halfUTick = 0.5 * 3.0 / (960.0 * 65536.0);  // at 20 BPM, the slowest
        ASSERT_NEAR(back, s + 1e-6, halfUTick) << s;
    }
}

TEST(TimeServerConversion, ExtremeInputsSaturateInsteadOfOverflowing) {
    auto server = NewServer();
    EXPECT_EQ(server->ToUTicks(1e300, 0.0), INT64_MAX);
    // The bound admits both INT64_MIN and -INT64_MAX, so the test does not fix which of the two is
    // the lower limit.
    EXPECT_LE(server->ToUTicks(-1e300, 0.0), -INT64_MAX);
    // Start plus length comes to zero here, so the result is the distance from the far negative
    // limit up to zero, and that subtraction has to saturate too.
    EXPECT_EQ(server->ToUTicks(1e300, -1e300), INT64_MAX);
    // Start plus length would pass the 64-bit limit if the two were added as plain integers.
    EXPECT_TRUE(std::isfinite(server->ToSeconds(INT64_MAX, INT64_MAX)));
    EXPECT_TRUE(std::isfinite(server->ToSeconds(INT64_MIN, 0)));
}

TEST(TimeServerConversion, PinnedTempoEntryHoldsOnlyForThePlayingProject) {
    FakeTimeServerEngine engine;
    auto server = NewServer();
    auto other = NewServer();
    UseTempoChange(*server.Get());
    UseTempoChange(*other.Get());
    // Pinning depends on which server the engine names as active. The second server holds the same
    // tempo map, so any difference between their answers comes from the pinned entry alone.
    engine.activeServer = server.Get();

    EXPECT_EQ(server->ToUTicks(1.5, 0.0), 2400 * kServerTick);
    engine.pinned = true;
    engine.pinnedTempoIndex = 0;  // 120 BPM throughout
    // With entry 0 pinned the change at tick 1920 is ignored: 1.5 s at 0.5 s a quarter is 3
    // quarters, or 2880 ticks, against 2400 when the map is searched.
    EXPECT_EQ(server->ToUTicks(1.5, 0.0), 2880 * kServerTick);
    EXPECT_DOUBLE_EQ(server->ToSeconds(2880 * kServerTick, 0), 1.5);
    // The plug-in answers still search the map.
    EXPECT_EQ(server->FindTempoIndexAtTick(2880), 1);
    // Another project's server, and an index the map does not hold, search.
    EXPECT_EQ(other->ToUTicks(1.5, 0.0), 2400 * kServerTick);
    engine.pinnedTempoIndex = 7;
    EXPECT_EQ(server->ToUTicks(1.5, 0.0), 2400 * kServerTick);
    engine.pinnedTempoIndex = 1;  // 60 BPM from tick 1920 (1 s), backwards too
    // Entry 1 is extended backwards: 0.5 s lies half a quarter-second pair before 1 s, so the
    // position is 1920 - 480 = 1440. The same line would put second 0 at tick 960, yet a start of
    // 0.0 subtracts nothing, so the result is the position itself and not 480.
    EXPECT_EQ(server->ToUTicks(0.5, 0.0), 1440 * kServerTick);
    engine.pinned = false;
    EXPECT_EQ(server->ToUTicks(0.5, 0.0), 960 * kServerTick);
    EXPECT_EQ(server->ToUTicks(0.25, 0.0), 480 * kServerTick);
}

// A pinned entry is used for positions before it too; the distance from a
// position near the lower limit back to a later entry does not fit 64 bits
// and must not wrap round to a positive time.
TEST(TimeServerConversion, PinnedLaterEntryMeasuresTheLowestPositionsWithoutWrapping) {
    FakeTimeServerEngine engine;
    auto server = NewServer();
    UseTempoChange(*server.Get());
    engine.activeServer = server.Get();
    engine.pinned = true;
    engine.pinnedTempoIndex = 1;  // 60 BPM from tick 1920, which is 1 s
    const long double quarter = 960.0L * 65536.0L;
    // For the first two values, subtracting the entry's tick directly would pass the 64-bit limit;
    // the third is far from zero but its distance still fits.
    for (const std::int64_t u : {INT64_MIN, INT64_MIN + 1, -INT64_MAX / 2}) {
        const long double exact = (static_cast<long double>(u) - 1920.0L * 65536.0L) / quarter + 1.0L;
        const double s = server->ToSeconds(u, 0);
        EXPECT_LT(s, 0.0) << u;
        // The ratio is compared because the times are around -1.5e11 s, where neighbouring doubles
        // lie further apart than any small absolute tolerance.
        EXPECT_NEAR(s / static_cast<double>(exact), 1.0, 1e-12) << u;
    }
}

TEST(TimeServerConversion, RefTimeToSampleRoundsAndClamps) {
    auto server = NewServer();
    // Reference time counts 100 ns units, so 10,000,000 is one second. For the negative row,
    // -44100 + 0.5 = -44099.5, which truncates towards zero to -44099.
    struct {
        std::int32_t rate;
        std::int64_t refTime;
        std::int32_t samples;
    } cases[] = {
        {44100, 10'000'000, 44100},
        {44100, 864'000'000'000, 0x7FFFFFFF},  // 24 hours
        {44100, INT64_MAX, 0x7FFFFFFF},
        {48000, 10'000'000, 48000},
        {1000, 15'000, 2},  // 1.5 samples: halves up
        {1000, 14'999, 1},
        {1000, 24'999, 2},
        {100000, 863'999'999'999, 0x7FFFFFFF},  // below 24 hours, beyond 32 bits
        {44100, -10'000'000, -44099},           // truncation after adding the half
        {44100, INT64_MIN, INT32_MIN},
    };
    for (const auto& c : cases) {
        // The rate is set on the server only, and the tempo map's answer below follows it, so the
        // map works with its owner's rate.
        ASSERT_EQ(server->SetSampleRate(c.rate), S_OK);
        EXPECT_EQ(server->RefTime2Sample(c.refTime), c.samples) << c.rate << " " << c.refTime;
        // The tempo map rounds reference time the same way.
        EXPECT_EQ(server->GetTempoMap()->RefTimeToSamples(c.refTime), c.samples);
    }
}

TEST(TimeServerNow, SetNowAndTheWholeSampleReferenceTime) {
    auto server = NewServer();
    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
    std::int64_t u = 0;
    std::int64_t rt = 0;
    ASSERT_EQ(server->SetNow(1.0), S_OK);
    ASSERT_EQ(server->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 1920 * kServerTick);
    ASSERT_EQ(server->GetMidiRefTime(&rt), S_OK);
    EXPECT_EQ(rt, 10'000'000);

    // Now between samples: the reference time of the nearest whole sample.
    struct {
        // Now is rounded to a whole sample first and then turned into reference time. 44100.7
        // becomes sample 44101, and 44101 / 44100 s is 10,000,226.76 units, rounded to 10,000,227.
        double sampleFraction;
        std::int64_t refTime;
    } cases[] = {{44100.3, 10'000'000}, {44100.7, 10'000'227}, {44099.6, 10'000'000}};
    for (const auto& c : cases) {
        ASSERT_EQ(server->SetNow(c.sampleFraction / 44100.0), S_OK);
        ASSERT_EQ(server->GetMidiRefTime(&rt), S_OK);
        EXPECT_EQ(rt, c.refTime) << c.sampleFraction;
    }
    EXPECT_EQ(server->GetMidiRefTime(nullptr), E_POINTER);
    EXPECT_EQ(server->GetMidiUTicks(nullptr), E_POINTER);
}

TEST(TimeServerNow, TakesThePlayingPositionOnlyWhileItsProjectPlays) {
    FakeTimeServerEngine engine;
    auto server = NewServer();
    auto other = NewServer();
    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
    ASSERT_EQ(server->SetNow(0.5), S_OK);  // tick 960
    engine.activeServer = server.Get();
    // The engine reports whole ticks: 3840 ticks are 4 quarters, or 2 s, hence the 20,000,000
    // expected below.
    engine.nowTick = 3840;
    std::int64_t u = 0;
    std::int64_t rt = 0;

    // Stopped: now stays.
    ASSERT_EQ(server->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 960 * kServerTick);

    engine.playing = true;
    // The engine is playing, but this server is not the active one, so it keeps its own now of
    // zero.
    ASSERT_EQ(other->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 0);
    ASSERT_EQ(server->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 3840 * kServerTick);
    ASSERT_EQ(server->GetMidiRefTime(&rt), S_OK);
    EXPECT_EQ(rt, 20'000'000);

    // A now set but not yet taken up by the engine wins for the reference
    // time, rounded to a whole tick with halves up.
    engine.hasPendingNow = true;
    // This is tick 1919.5, which rounds up to 1920, or 1.0 s. GetMidiUTicks does not look at the
    // pending value and still answers with the playing position.
    engine.pendingNow = 1919 * kServerTick + 0x8000;
    ASSERT_EQ(server->GetMidiRefTime(&rt), S_OK);
    EXPECT_EQ(rt, 10'000'000);
    ASSERT_EQ(server->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 3840 * kServerTick);

    // Once stopped, the last position taken stays.
    engine.playing = false;
    // Clearing the engine's tick shows that the answer below comes from the server: the position
    // read while playing has replaced the 0.5 s given to SetNow.
    engine.nowTick = 0;
    ASSERT_EQ(server->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 3840 * kServerTick);
}

MfxTimeRecord ServerTimeRecord(std::uint32_t format) {
    MfxTimeRecord r;
    // The fill gives the whole record a known pattern, so memcmp can reveal a stray write. The
    // value fields are meaningless until a test sets the one that goes with the format.
    std::memset(&r, 0xA5, sizeof r);
    r.format = format;
    return r;
}

TEST(TimeServerMfx, ConvertsTimeRecordsThroughBothFaces) {
    auto server = NewServer();
    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
    IMfxTimeConverter* converter = server.Get();

    EXPECT_EQ(server->ConvertMfxTime(nullptr, kMfxTimeTicks), E_POINTER);

    // Equal formats succeed without any conversion, so even the meaningless filler in the record
    // must come back byte for byte.
    MfxTimeRecord same = ServerTimeRecord(kMfxTimeSeconds);
    const MfxTimeRecord before = same;
    EXPECT_EQ(server->ConvertMfxTime(&same, kMfxTimeSeconds), S_OK);
    EXPECT_EQ(std::memcmp(&same, &before, sizeof same), 0);

    // The record is converted in place, and each result is the input of the next step: 2.25 s,
    // 4320 ticks, measure 2 beat 1 tick 480, and last 2.25 * 44100 = 99225 samples.
    MfxTimeRecord r = ServerTimeRecord(kMfxTimeSeconds);
    r.seconds = 2.25;
    ASSERT_EQ(server->ConvertMfxTime(&r, kMfxTimeTicks), S_OK);
    EXPECT_EQ(r.format, kMfxTimeTicks);
    EXPECT_EQ(r.ticks, 4320);
    ASSERT_EQ(converter->ConvertMfxTime(&r, kMfxTimeMbt), S_OK);
    EXPECT_EQ(r.mbt.measure, 2u);  // 4320 = one 4/4 measure and half a beat
    EXPECT_EQ(r.mbt.beat, 1);
    EXPECT_EQ(r.mbt.tick, 480);
    ASSERT_EQ(converter->ConvertMfxTime(&r, kMfxTimeSamples), S_OK);
    EXPECT_EQ(r.samples, 99225);

    // Unknown codes on either side are refused and change nothing.
    for (std::uint32_t from : {std::uint32_t{kMfxTimeSeconds}, 10u, 0xFFFFFFFFu}) {
        for (std::uint32_t to : {std::uint32_t{kMfxTimeTicks}, 10u, 0x80000000u}) {
            // Pairs of two known codes are real conversions, and equal codes succeed without
            // conversion, so neither belongs among the refusals.
            if ((from <= kMfxTimeSmpte && to <= kMfxTimeSmpte) || from == to)
                continue;
            MfxTimeRecord bad = ServerTimeRecord(from);
            const MfxTimeRecord kept = bad;
            EXPECT_EQ(server->ConvertMfxTime(&bad, to), E_INVALIDARG) << from << " " << to;
            EXPECT_EQ(std::memcmp(&bad, &kept, sizeof bad), 0);
        }
    }
}

TEST(TimeServerMfx, TempoMapAnswers) {
    auto server = NewServer();
    IMfxTempoMap* tempo = server.Get();
    EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
    // A new server's map runs at 100 BPM, which is 600 ms a quarter; the change of map afterwards
    // is seen through the same interface pointer.
    EXPECT_EQ(tempo->TickToMilliseconds(960), 600);  // 100 BPM
    UseTempoChange(*server.Get());
    EXPECT_EQ(tempo->TickToMilliseconds(960), 500);
    // The first 1920 ticks take 1000 ms and the other 480, at 60 BPM, take 500 ms.
    EXPECT_EQ(tempo->TickToMilliseconds(2400), 1500);
    EXPECT_EQ(tempo->TickToMilliseconds(1), 1);              // 0.52 ms, nearest
    // Tick -960 would be -500 ms; a time before zero is answered with the largest 32-bit value and
    // not with a negative one.
    EXPECT_EQ(tempo->TickToMilliseconds(-960), 0x7FFFFFFF);  // before time zero
    EXPECT_EQ(tempo->MillisecondsToTick(1500), 2400);
    EXPECT_EQ(tempo->MillisecondsToTick(500), 960);
    EXPECT_EQ(tempo->GetTempoEntryCount(), 2);
    EXPECT_EQ(tempo->FindTempoIndexAtTick(1919), 0);
    EXPECT_EQ(tempo->FindTempoIndexAtTick(1920), 1);

    std::int32_t tick = -1, bpm = -1;
    ASSERT_EQ(tempo->GetTempoEntry(1, &tick, &bpm), S_OK);
    EXPECT_EQ(tick, 1920);
    EXPECT_EQ(bpm, 6000);
    tick = bpm = -1;
    EXPECT_EQ(tempo->GetTempoEntry(2, &tick, &bpm), E_INVALIDARG);
    EXPECT_EQ(tempo->GetTempoEntry(-1, &tick, &bpm), E_INVALIDARG);
    EXPECT_EQ(tempo->GetTempoEntry(2, nullptr, nullptr), E_INVALIDARG);  // the index comes first
    EXPECT_EQ(tempo->GetTempoEntry(0, nullptr, &bpm), E_POINTER);
    EXPECT_EQ(tempo->GetTempoEntry(0, &tick, nullptr), E_POINTER);
    // A null for one output stops both from being written, so the valid pointer passed alongside
    // it still holds -1.
    EXPECT_EQ(tick, -1);
    EXPECT_EQ(bpm, -1);
}

TEST(TimeServerMfx, MeterMapAnswersAndTheirErrors) {
    auto server = NewServer();
    CMeterMap& map = *server->GetMeterMap();
    // The arguments are measure, beats, and the beat unit as a power of two: 2 is a quarter (960
    // ticks), 3 an eighth (480). Two 4/4 measures come first, so measure 3 starts at 2 * 3840 =
    // 7680.
    ASSERT_TRUE(map.InsertEntry(Meter(3, 3, 2)));  // tick 7680
    ASSERT_TRUE(map.InsertEntry(Meter(5, 7, 3)));  // tick 7680 + 2 * 2880 = 13440
    ASSERT_TRUE(map.InsertEntry(Meter(6, 5, 6)));  // tick 13440 + 7 * 480 = 16800
    IMfxMeterMap* meter = server.Get();

    // The three inserted entries join the 4/4 entry a new map already has at tick 0.
    EXPECT_EQ(meter->GetMeterEntryCount(), 4);
    EXPECT_EQ(meter->FindMeterIndexAtTick(7679), 0);
    EXPECT_EQ(meter->FindMeterIndexAtTick(7680), 1);
    EXPECT_EQ(meter->FindMeterIndexAtTick(100000), 3);

    std::int32_t m = 0, b = 0, t = 0;
    // Measures and beats count from 1 but ticks within a beat from 0, so one quarter and 5 ticks
    // into measure 3 is beat 2, tick 5.
    ASSERT_EQ(meter->TickToMbt(7680 + 960 + 5, &m, &b, &t), S_OK);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(meter->MbtToTick(3, 2, 5), 7680 + 960 + 5);
    // In 7/8 a beat is 480 ticks, so beat 3 lies 960 ticks after the start of measure 5.
    EXPECT_EQ(meter->MbtToTick(5, 3, 0), 13440 + 960);
    EXPECT_EQ(meter->TickToMbt(0, nullptr, &b, &t), E_POINTER);
    EXPECT_EQ(meter->TickToMbt(0, &m, nullptr, &t), E_POINTER);
    EXPECT_EQ(meter->TickToMbt(0, &m, &b, nullptr), E_POINTER);

    // Row 3 is a partial answer: the call fails because the beat unit has no code, yet tick and
    // beats are still written. An index out of range writes nothing.
    struct {
        std::int32_t index;
        HRESULT hr;
        std::int32_t tick, beats, code;  // -1: not written
    } entries[] = {
        {0, S_OK, 0, 4, 2},
        {2, S_OK, 13440, 7, 3},
        {3, E_FAIL, 16800, 5, -1},  // a 64th note is beyond the plug-in codes
        {4, E_INVALIDARG, -1, -1, -1},
        {-1, E_INVALIDARG, -1, -1, -1},
    };
    for (const auto& c : entries) {
        std::int32_t tick = -1, beats = -1, code = -1;
        EXPECT_EQ(meter->GetMeterEntry(c.index, &tick, &beats, &code), c.hr) << c.index;
        EXPECT_EQ(tick, c.tick) << c.index;
        EXPECT_EQ(beats, c.beats) << c.index;
        EXPECT_EQ(code, c.code) << c.index;
    }
    std::int32_t x = -1;
    // One variable serves for both valid pointers, so a single check for -1 shows that neither was
    // written.
    EXPECT_EQ(meter->GetMeterEntry(0, &x, &x, nullptr), E_POINTER);
    EXPECT_EQ(meter->GetMeterEntry(0, nullptr, &x, &x), E_POINTER);
    EXPECT_EQ(x, -1);
}

TEST(TimeServer, CopiesAreIndependentSnapshots) {
    auto source = NewServer();
    UseTempoChange(*source.Get());
    ASSERT_TRUE(source->GetMeterMap()->InsertEntry(Meter(2, 3, 2)));
    ASSERT_EQ(source->SetSampleRate(48000), S_OK);
    // The timebase does not scale UTicks: with 480 set, 1.5 s is still expected at 2400 ticks of
    // 960 to the quarter, in source and copy alike.
    ASSERT_EQ(source->SetTimebase(480), S_OK);
    ASSERT_EQ(source->SetNow(1.5), S_OK);
    // CreateCopy takes a project and reads the server through it, so the source is wrapped in a
    // fake one.
    FakeTimeMapProject sequence(source.Get());

    ComPtr<CTimeServer> copy;
    copy.Attach(CTimeServer::CreateCopy(&sequence));
    ASSERT_TRUE(copy);
    EXPECT_EQ(RefCount(static_cast<ITimeServer*>(copy.Get())), 1u);
    std::int64_t u = 0;
    ASSERT_EQ(copy->GetMidiUTicks(&u), S_OK);
    EXPECT_EQ(u, 2400 * kServerTick);
    EXPECT_EQ(copy->GetSampleRate(), 48000);
    EXPECT_EQ(copy->GetTimebase(), 480);
    EXPECT_EQ(copy->ToUTicks(1.5, 0.0), 2400 * kServerTick);
    EXPECT_EQ(copy->GetMeterMap()->GetEntryCount(), 2);
    // The copied maps must point to the new server; still bound to the source, they would follow
    // its settings and outlive it with a dangling owner.
    EXPECT_EQ(copy->GetTempoMap()->GetTimeServer(), static_cast<ITimeServer*>(copy.Get()));
    EXPECT_EQ(copy->GetMeterMap()->GetTimeServer(), static_cast<ITimeServer*>(copy.Get()));

    // Reset leaves only the 120 BPM entry, so 1.5 s in the copy becomes 2880 ticks while the
    // source, with its change at 1.0 s, stays at 2400.
    ASSERT_TRUE(copy->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
    ASSERT_TRUE(copy->GetMeterMap()->RemoveEntry(1));
    EXPECT_EQ(source->ToUTicks(1.5, 0.0), 2400 * kServerTick);
    EXPECT_EQ(copy->ToUTicks(1.5, 0.0), 2880 * kServerTick);
    EXPECT_EQ(source->GetMeterMap()->GetEntryCount(), 2);

    EXPECT_EQ(CTimeServer::CreateCopy(nullptr), nullptr);
    // A project that has no time server gives null, just as a null project does.
    FakeTimeMapProject empty(nullptr);
    EXPECT_EQ(CTimeServer::CreateCopy(&empty), nullptr);
}

// The user-interface thread sets now while the play thread reads it: every
// read sees one of the positions written, never a mix. Run under
// ThreadSanitizer in the sanitizer configuration.
TEST(TimeServerStress, NowIsWrittenAndReadOnTwoThreads) {
    auto server = NewServer();
    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
    constexpr int kWrites = 20000;
    std::thread writer([&] {
        for (int k = 0; k < kWrites; ++k) {
            // At 120 BPM each half second is one quarter, so every position written is a multiple
            // of 960 whole ticks, which is what the reader checks for.
            server->SetNow(0.5 * (k % 64));
            server->SetSampleRate(k % 2 ? 48000 : 44100);
        }
    });
    // Misreads are counted and checked after the join. An ASSERT that returned from inside the
    // loop would destroy a thread still joinable, and that ends the whole program.
    int misreads = 0;
    for (int i = 0; i < kWrites; ++i) {
        // Starting from -1 makes a read that writes nothing count as a misread. The initial now of
        // 0 and rate of 44100 pass the checks, so the reader may run before the first write.
        std::int64_t u = -1;
        server->GetMidiUTicks(&u);
        if (u < 0 || u % (960 * kServerTick) != 0)
            ++misreads;
        const std::int32_t rate = server->GetSampleRate();
        if (rate != 44100 && rate != 48000)
            ++misreads;
    }
    writer.join();
    EXPECT_EQ(misreads, 0);
}

}  // namespace
