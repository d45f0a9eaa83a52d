// Every kind's display text reads back as the same value: Format, Parse into
// another object of the kind, Format again gives the same text, over random
// values in range (fixed seeds, so a failure repeats).

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>

#include "interfaces/time_server.h"
#include "model/time/tempo_map.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_time_property_host.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

namespace {

using RoundTripMaker = std::function<std::unique_ptr<CProperty>(std::mt19937&)>;

std::int32_t RtInt(std::mt19937& rng, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
}
double RtReal(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

void ExpectRoundTrips(const char* kind, const RoundTripMaker& make, int rounds = 300) {
    std::mt19937 rng(4321);
    for (int i = 0; i < rounds; ++i) {
        const auto original = make(rng);
        const CString text = original->Format();
        const auto other = make(rng);
        ASSERT_TRUE(other->Parse(text)) << kind << " refused its own text " << ::testing::PrintToString(text);
        ASSERT_EQ(other->Format(), text) << kind;
    }
}

enum class RtEnum { kFirst = -3, kLast = 40 };

TEST(PropRoundTrip, NumericKinds) {
    CPropDisplaySettings& settings = GetPropDisplaySettings();
    const CPropDisplaySettings saved = settings;
    ExpectRoundTrips("bool", [](auto& r) { return std::make_unique<CPropBool>(RtInt(r, 0, 1)); });
    ExpectRoundTrips("int", [](auto& r) { return std::make_unique<CPropInt>(RtInt(r, INT_MIN, INT_MAX), INT_MIN, INT_MAX); });
    ExpectRoundTrips("percent", [](auto& r) { return std::make_unique<CPropPercent>(RtInt(r, -100, 200), -100, 200); });
    ExpectRoundTrips("velocity", [](auto& r) { return std::make_unique<CPropVel>(RtInt(r, 1, 127), 1, 127); });
    ExpectRoundTrips("double", [](auto& r) { return std::make_unique<CPropDouble>(RtReal(r, -1e6, 1e6), -1e6, 1e6); });
    ExpectRoundTrips("word", [](auto& r) { return std::make_unique<CPropWord>(static_cast<std::uint16_t>(RtInt(r, 0, 65535)), 0, 65535); });
    ExpectRoundTrips("fix100", [](auto& r) {
        return std::make_unique<CPropIntFix100>(RtInt(r, INT_MIN, INT_MAX), INT_MIN, INT_MAX, 1, 10);
    });
    ExpectRoundTrips("fix64", [](auto& r) { return std::make_unique<CPropIntFix64>(RtInt(r, 0, 255), 0, 255); });
    for (std::int32_t d = 0; d <= 6; ++d)
        ExpectRoundTrips("intvar", [d](auto& r) {
            return std::make_unique<CPropIntVar>(RtInt(r, INT_MIN, INT_MAX), INT_MIN, INT_MAX, d, 1, 10);
        });
    ExpectRoundTrips("msblsb", [](auto& r) { return std::make_unique<CPropMsbLsb>(RtInt(r, 0, 16383), -1); });
    for (BOOL form : {FALSE, TRUE}) {
        settings.rpnMsbLsb = form;
        ExpectRoundTrips("rpn", [](auto& r) { return std::make_unique<CPropRPN>(RtInt(r, 0, 16383), 0); });
    }
    ExpectRoundTrips("bank", [](auto& r) { return std::make_unique<CPropPeaveyTrack>(RtInt(r, 1, 1000), 1, 1000); });
    ExpectRoundTrips("enum", [](auto& r) {
        return std::make_unique<CPropEnum<RtEnum>>(static_cast<RtEnum>(RtInt(r, -3, 40)), RtEnum::kFirst, RtEnum::kLast);
    });
    settings = saved;
}

TEST(PropRoundTrip, PitchGainAndTextKinds) {
    CPitchStr& pitch = CPitchStr::Get();
    const std::int32_t savedOctave = pitch.GetBaseOctave();
    for (std::int32_t base : {-1, 0, 2}) {
        pitch.SetBaseOctave(base);
        ExpectRoundTrips("pitch", [](auto& r) {
            return std::make_unique<CPropPitch>(RtInt(r, 0, 3) << 8 | RtInt(r, 0, 127), RtInt(r, -7, 7), 0, 127);
        });
    }
    pitch.SetBaseOctave(savedOctave);
    ExpectRoundTrips("pitch offset", [](auto& r) { return std::make_unique<CPropPitchOfs>(RtInt(r, -127, 127), -127, 127); });
    ExpectRoundTrips("fader", [](auto& r) { return std::make_unique<CPropDB>(RtInt(r, 0, 127), -144, 18); });
    ExpectRoundTrips("gain", [](auto& r) { return std::make_unique<CPropDBFine>(RtReal(r, -144, 18), -144, 18); });
    ExpectRoundTrips("pan", [](auto& r) { return std::make_unique<CPropPan>(RtReal(r, -100, 100), -100, 100); });
    ExpectRoundTrips("balance", [](auto& r) { return std::make_unique<CPropFRBal>(RtReal(r, -64, 63), -64, 63); });
    ExpectRoundTrips("text", [](auto& r) {
        std::u16string s(static_cast<std::size_t>(RtInt(r, 0, 40)), u' ');
        for (auto& ch : s)
            ch = static_cast<char16_t>(RtInt(r, 0x20, 0x2FF));
        return std::make_unique<CPropText>(CString(s), 40);
    });
    ExpectRoundTrips("lyric", [](auto& r) {
        std::u16string s(static_cast<std::size_t>(RtInt(r, 0, 40)), u' ');
        for (auto& ch : s)
            ch = RtInt(r, 0, 5) == 0 ? u'\n' : static_cast<char16_t>(RtInt(r, 0x20, 0x7E));
        return std::make_unique<CPropLyric>(CString(s), 40);
    });
    ExpectRoundTrips("hex", [](auto& r) {
        std::uint8_t bytes[255];
        const std::int32_t n = RtInt(r, 0, 255);
        for (std::int32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(RtInt(r, 0, 255));
        return std::make_unique<CPropHexText>(n, bytes);
    });
    ExpectRoundTrips("sysx", [](auto& r) {
        std::uint8_t bytes[200] = {0xF0};
        const std::int32_t n = RtInt(r, 2, 200);
        for (std::int32_t i = 1; i < n - 1; ++i)
            bytes[i] = static_cast<std::uint8_t>(RtInt(r, 0, 0x7F));
        bytes[n - 1] = 0xF7;
        return std::make_unique<CPropSysx>(n, bytes);
    });
}

class PropRoundTripTime : public vexil_test::SeqFixture {};

TEST_F(PropRoundTripTime, TimeKinds) {
    CreateSeq();
    doc->sampleRate = 48000;
    ASSERT_EQ(seq->GetTimeServer()->SetSampleRate(48000), S_OK);
    vexil_test::FakeTimeHostProvider provider(seq);
    auto* p = &provider;
    CPropDisplaySettings& settings = GetPropDisplaySettings();
    const CPropDisplaySettings saved = settings;
    for (std::int32_t timebase : {960, 480, 96}) {
        ASSERT_EQ(seq->SetTimebase(timebase), S_OK);
        // Shown ticks are whole: internal values on the shown grid.
        const std::int32_t grid = 960 / timebase;
        ExpectRoundTrips("duration", [p, grid](auto& r) { return std::make_unique<CPropDur>(p, RtInt(r, 0, 5000000) * grid); });
        ExpectRoundTrips("durationEx", [p, grid](auto& r) { return std::make_unique<CPropDurEx>(p, RtInt(r, 0, 5000000) * grid); });
        // Measure numbers stay below 100000: longer fields are not read.
        ExpectRoundTrips("mbt", [p, grid](auto& r) {
            return std::make_unique<CPropMBT>(p, RtInt(r, 0, 300000000 / grid) * grid, 0, INT_MAX);
        });
        ExpectRoundTrips("offset", [p, grid](auto& r) {
            return std::make_unique<CPropTimeOfs>(p, RtInt(r, -1000, 1000000) * grid, INT_MIN, INT_MAX, RtInt(r, 0, 1));
        });
    }
    seq->GetTempoMap()->SetSmpteOffset(37);
    for (std::uint32_t format : {CTempoMap::kSmpte24, CTempoMap::kSmpte25, CTempoMap::kSmpte30,
                                 CTempoMap::kSmpte2997}) {
        seq->GetTempoMap()->SetSmpteFormat(format);
        ExpectRoundTrips("hmsf", [p](auto& r) { return std::make_unique<CPropHMSF>(p, RtInt(r, 0, 100000000), 0, INT_MAX, RtInt(r, 0, 1)); });
        ExpectRoundTrips("frames", [p](auto& r) { return std::make_unique<CPropFrames>(p, RtInt(r, 100, 2000000), 0, INT_MAX, TRUE); });
        for (BOOL smpte : {FALSE, TRUE}) {
            settings.smpteDisplay = smpte;
            ExpectRoundTrips("time", [p](auto& r) { return std::make_unique<CPropTime>(p, RtInt(r, 0, 100000000), 0, INT_MAX, FALSE); });
        }
        for (std::int32_t mode : {0, 2, 3, 5}) {
            settings.sampleDisplayMode = mode;
            ExpectRoundTrips("samples", [p](auto& r) {
                return std::make_unique<CPropSamples>(p, RtInt(r, 0, 1000000000), 0, INT64_MAX);
            });
        }
    }
    for (std::int32_t format : {0, 1, 2, 3}) {
        ExpectRoundTrips("xtime", [p, format](auto& r) {
            CPropXTime x(p, CXTime(p->host->GetTimeServer(), RtInt(r, 0, 80000 * 1600)), nullptr, nullptr);  // within a day at 100 BPM
            x.SetFormat(format);
            return x.Clone();
        });
    }
    settings = saved;
}

}  // namespace
