// The EQ filter's parameter values: ranges, envelopes followed by time, captures, and the
// saved state with its golden bytes, round trip and damaged forms.
#include "audio/plugins/eq/filter/eq_filter_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "interfaces/mp_curve_type.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"

namespace {

using platform::com::ComPtr;

// Drives EqFilterParams from a single thread and checks what its callers can observe. The small
// helpers build streams, envelope segments and golden byte strings by hand, so the saved layout is
// compared with bytes that Save did not produce. Values go in through Set, AddEnvelope or Load and
// come back through Get, which knows no time, or through a snapshot taken at a given time. A
// snapshot can change the object: segments it has passed are folded into the stored value, so a
// test with envelopes takes its snapshots in rising time.
std::vector<std::uint8_t> ParStreamBytes(IStream* stream) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream, &bytes), S_OK);
    return bytes;
}

// Makes a new stream on each call, an empty one included. Callers pass .Get() of the returned
// temporary straight to Load; the temporary lives until the end of that full expression, so the
// raw pointer must not be kept beyond it.
ComPtr<IStream> ParStreamOf(const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> s;
    EXPECT_EQ(platform::com::CreateMemoryStream({bytes.data(), bytes.size()}, s.GetAddressOf()),
              S_OK);
    return s;
}

// Appends the low byte first whatever the machine's own byte order: 31 becomes 1F 00 00 00.
void ParPut32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the bit pattern instead of converting the number: 0.5f is 0x3F000000 and is appended as
// 00 00 00 3F.
void ParPutFloat(std::vector<std::uint8_t>* out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    ParPut32(out, v);
}

// The braces zero the whole segment first, so a member not assigned below is never left undefined.
MP_ENVELOPE_SEGMENT ParSegment(std::int64_t start, std::int64_t end, float from, float to,
                               std::int32_t curve) {
    MP_ENVELOPE_SEGMENT s{};
    s.rtStart = start;
    s.rtEnd = end;
    s.valStart = from;
    s.valEnd = to;
    s.iCurve = curve;
    return s;
}

// With no other thread at work the snapshot is expected to succeed. The call may use up segments
// that end by this time, so the order of calls matters to a test.
float ParAt(EqFilterParams& p, std::uint32_t index, std::int64_t time) {
    EqParamValues v{};
    EXPECT_TRUE(p.TrySnapshot(time, &v));
    return v[index];
}

TEST(EqFilterParamsTest, InfoDescribesEveryParameter) {
    struct Case {
        std::uint32_t index;
        _MP_Type type;
        float maximum;
        const char16_t* label;
        const char16_t* unit;
    };
    // Indices run in groups of six, one entry per band: switches from 0, types from 6, frequencies
    // from 12, Q from 18, gains from 24, then the trim alone at 30. So 20 is 18 + 2, the Q of band
    // 3, and 29 is 24 + 5, the gain of band 6.
    const Case cases[] = {
        {0, MPT_BOOL, 1.0f, u"Band 1 On", u""},
        {11, MPT_ENUM, 4.0f, u"Band 6 Type", u""},
        {12, MPT_FLOAT, 1.0f, u"Band 1 Frequency", u"Hz"},
        {20, MPT_FLOAT, 1.0f, u"Band 3 Q", u""},
        {29, MPT_FLOAT, 1.0f, u"Band 6 Gain", u"dB"},
        {30, MPT_FLOAT, 1.0f, u"Output Trim", u"dB"},
    };
    for (const Case& c : cases) {
        _MP_PARAMINFO info{};
        ASSERT_EQ(EqFilterParams::Info(c.index, &info), S_OK);
        EXPECT_EQ(info.mpType, c.type) << c.index;
        EXPECT_EQ(info.mpdMinValue, 0.0f);
        EXPECT_EQ(info.mpdMaxValue, c.maximum) << c.index;
        EXPECT_EQ(std::u16string(info.szLabel), c.label);
        EXPECT_EQ(std::u16string(info.szUnitText), c.unit);
        EXPECT_EQ(info.mopCaps, 0x1Fu);
    }
    _MP_PARAMINFO info{};
    // The last valid index is 30, so 31 is the first one refused.
    EXPECT_EQ(EqFilterParams::Info(31, &info), E_INVALIDARG);
    EXPECT_EQ(EqFilterParams::Info(0, nullptr), E_POINTER);

    // The text of a type parameter lists the five type names after label and unit.
    WCHAR* text = nullptr;
    ASSERT_EQ(EqFilterParams::Text(7, &text), S_OK);
    std::vector<std::u16string> parts;
    const WCHAR* at = text;
    // The strings lie back to back, each with its own terminator. The unit is empty here, so the
    // walk counts seven parts instead of stopping at an empty one; "Band 2 Type" has 11
    // characters, so the unit starts 12 further on.
    for (int i = 0; i < 7; ++i) {
        parts.emplace_back(at);
        at += parts.back().size() + 1;
    }
    // The caller owns the text and frees it as task memory. The parts are copies, so they can
    // still be compared afterwards.
    CoTaskMemFree(text);
    EXPECT_EQ(parts, (std::vector<std::u16string>{u"Band 2 Type", u"", u"Peak", u"Low Shelf",
                                                  u"High Shelf", u"Low Pass", u"High Pass"}));
}

TEST(EqFilterParamsTest, NeutralsMatchWhatTheViewStartsFrom) {
    const EqParamValues n = EqFilterParams::Neutrals();
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        EXPECT_EQ(n[kEqSwitchParam + b], 0.0f);
        EXPECT_EQ(n[kEqGainParam + b], 0.5f);
    }
    // Fourth powers are rounded in single precision, so these two are compared within a few units
    // in the last place; the other neutrals must be exact. 0.24 to the fourth is about 0.0033, and
    // 0.84 to the fourth about 0.498.
    EXPECT_FLOAT_EQ(n[kEqFrequencyParam], 0.24f * 0.24f * 0.24f * 0.24f);
    EXPECT_FLOAT_EQ(n[kEqFrequencyParam + 3], 0.84f * 0.84f * 0.84f * 0.84f);
    EXPECT_EQ(n[kEqFrequencyParam + 4], 0.05f);
    // Types count from 0 in the order of the names above: 1 is the low shelf, and 2, on band 4,
    // the high shelf.
    EXPECT_EQ(n[kEqTypeParam], 1.0f);
    EXPECT_EQ(n[kEqTypeParam + 3], 2.0f);
    EXPECT_EQ(n[kEqTrimParam], 0.5f);
}

TEST(EqFilterParamsTest, SetLimitsToTheRangeAndRefusesNonNumbers) {
    EqFilterParams p;
    float v = 0.0f;
    EXPECT_EQ(p.Set(kEqTypeParam, 3.0f), S_OK);
    EXPECT_EQ(p.Get(kEqTypeParam, &v), S_OK);
    EXPECT_EQ(v, 3.0f);
    // A finite value outside the range is not an error: 9 is stored as 4, the top of a type
    // parameter, and below, -1 is stored as 0.
    EXPECT_EQ(p.Set(kEqTypeParam, 9.0f), S_OK);
    p.Get(kEqTypeParam, &v);
    EXPECT_EQ(v, 4.0f);
    EXPECT_EQ(p.Set(kEqGainParam, -1.0f), S_OK);
    p.Get(kEqGainParam, &v);
    EXPECT_EQ(v, 0.0f);
    // NaN compares false with both limits, so it cannot be brought into range. It is refused, and
    // the 0 stored before must survive.
    EXPECT_EQ(p.Set(kEqGainParam, std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
    p.Get(kEqGainParam, &v);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p.Set(31, 0.0f), E_INVALIDARG);
    EXPECT_EQ(p.Get(31, &v), E_INVALIDARG);
    EXPECT_EQ(p.Get(0, nullptr), E_POINTER);
    EXPECT_TRUE(p.IsDirty());
}

TEST(EqFilterParamsTest, EnvelopesAreFollowedByTime) {
    EqFilterParams p;
    const std::uint32_t gain = kEqGainParam + 1;
    // Given in reverse order of time on purpose: the values below come out right only if the
    // segments are followed by their start times and not by their place in the array.
    MP_ENVELOPE_SEGMENT segs[] = {ParSegment(2000, 3000, 0.8f, 0.4f, MP_CURVE_JUMP),
                                  ParSegment(1000, 2000, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    ASSERT_EQ(p.AddEnvelope(gain, 2, segs), S_OK);
    EXPECT_EQ(ParAt(p, gain, 0), 0.5f);  // before any segment: the set value
    // 250 of the segment's 1000 units have passed, a quarter of the way from 0 to 1.
    EXPECT_FLOAT_EQ(ParAt(p, gain, 1250), 0.25f);
    EXPECT_FLOAT_EQ(ParAt(p, gain, 1500), 0.5f);
    EXPECT_EQ(ParAt(p, gain, 2500), 0.8f);  // a jump holds its start until its end
    EXPECT_EQ(ParAt(p, gain, 3000), 0.4f);
    // Spent segments leave their end value behind.
    EXPECT_EQ(ParAt(p, gain, 9000), 0.4f);
    // Get takes no time, so reading 0.4 here instead of the initial 0.5 shows that the snapshots
    // stored the end value.
    float v = 0.0f;
    p.Get(gain, &v);
    EXPECT_EQ(v, 0.4f);

    // Curves other than straight lines.
    struct Case {
        std::int32_t curve;
        float expected;  // at a quarter of the way from 0 to 1
    };
    // At a quarter of the way the square gives 0.25 * 0.25, the inverse square the root of 0.25,
    // and the sine 0.5 - 0.5 * cos(45 degrees), about 0.146.
    const Case cases[] = {
        {MP_CURVE_SQUARE, 0.0625f},
        {MP_CURVE_INVSQUARE, 0.5f},
        {MP_CURVE_SINE, static_cast<float>(0.5 - 0.5 * std::cos(0.25 * 3.14159265358979))}};
    for (const Case& c : cases) {
        // A new object for each curve, because a segment left over from the last case would mix
        // with the next one.
        EqFilterParams q;
        MP_ENVELOPE_SEGMENT s = ParSegment(0, 4000, 0.0f, 1.0f, c.curve);
        ASSERT_EQ(q.AddEnvelope(kEqWidthParam, 1, &s), S_OK);
        EXPECT_NEAR(ParAt(q, kEqWidthParam, 1000), c.expected, 1e-6f) << c.curve;
    }

    // Refused segments leave the envelope as it was.
    MP_ENVELOPE_SEGMENT bad[] = {ParSegment(0, 10, 0.0f, 1.0f, MP_CURVE_LINEAR),
                                 ParSegment(50, 40, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    // The first segment is valid and only the second ends before it starts, yet the call must add
    // neither. Had the first been kept, the check at time 5 below would read 0.5, halfway up its
    // ramp, instead of 0.4.
    EXPECT_EQ(p.AddEnvelope(gain, 2, bad), E_INVALIDARG);
    bad[1] = ParSegment(50, 60, 0.0f, 1.0f, 3);
    EXPECT_EQ(p.AddEnvelope(gain, 2, bad), E_INVALIDARG);
    EXPECT_EQ(p.AddEnvelope(gain, 1, nullptr), E_POINTER);
    EXPECT_EQ(p.AddEnvelope(31, 1, bad), E_INVALIDARG);
    EXPECT_EQ(ParAt(p, gain, 5), 0.4f);
}

TEST(EqFilterParamsTest, FlushAndCapture) {
    EqFilterParams p;
    const std::uint32_t freq = kEqFrequencyParam;
    MP_ENVELOPE_SEGMENT segs[] = {ParSegment(0, 1000, 0.0f, 0.0f, MP_CURVE_LINEAR),
                                  ParSegment(1000, 2000, 1.0f, 1.0f, MP_CURVE_LINEAR)};
    ASSERT_EQ(p.AddEnvelope(freq, 2, segs), S_OK);
    ASSERT_EQ(p.Flush(freq, 1500, 1600), S_OK);  // only the second overlaps
    // Three different values tell the outcomes apart at time 1500: 1.0 if the second segment were
    // still there, 0.3 if the set value won, and 0.0 when the first segment's end value has
    // replaced it.
    ASSERT_EQ(p.Set(freq, 0.3f), S_OK);
    EXPECT_EQ(ParAt(p, freq, 500), 0.0f);
    EXPECT_EQ(ParAt(p, freq, 1500), 0.0f);  // the first segment's end value holds

    // A captured parameter plays its set value, not its envelope.
    MP_ENVELOPE_SEGMENT later = ParSegment(3000, 4000, 1.0f, 1.0f, MP_CURVE_LINEAR);
    ASSERT_EQ(p.AddEnvelope(freq, 1, &later), S_OK);
    ASSERT_EQ(p.BeginCapture(freq), S_OK);
    ASSERT_EQ(p.Set(freq, 0.7f), S_OK);
    EXPECT_EQ(ParAt(p, freq, 3500), 0.7f);
    // Capture only hides the envelope. The segment from 3000 to 4000 is still there after the
    // snapshot taken during capture, so the same time now plays 1.0.
    ASSERT_EQ(p.EndCapture(freq), S_OK);
    EXPECT_EQ(ParAt(p, freq, 3500), 1.0f);
    EXPECT_EQ(p.BeginCapture(31), E_INVALIDARG);
    EXPECT_EQ(p.Flush(31, 0, 1), E_INVALIDARG);
}

// Writes the values in index order behind an 8-byte header: 8 + 31 * 4 = 132 bytes. Version and
// count are plain numbers here, so a change of either in the saved form shows up as a mismatch.
std::vector<std::uint8_t> ParGoldenState(const EqParamValues& values) {
    std::vector<std::uint8_t> bytes;
    ParPut32(&bytes, 1);   // version
    ParPut32(&bytes, 31);  // parameter count
    for (float v : values)
        ParPutFloat(&bytes, v);
    return bytes;
}

TEST(EqFilterParamsTest, StateIsVersionCountAndValues) {
    EqFilterParams p;
    EqParamValues expected = EqFilterParams::Neutrals();
    p.Set(kEqSwitchParam + 2, 1.0f);
    expected[kEqSwitchParam + 2] = 1.0f;
    p.Set(kEqTypeParam + 5, 3.0f);
    expected[kEqTypeParam + 5] = 3.0f;
    p.Set(kEqTrimParam, 0.25f);
    expected[kEqTrimParam] = 0.25f;

    ComPtr<IStream> out;
    ASSERT_EQ(platform::com::CreateMemoryStream(out.GetAddressOf()), S_OK);
    ASSERT_EQ(p.Save(out.Get()), S_OK);
    const std::vector<std::uint8_t> golden = ParGoldenState(expected);
    ASSERT_EQ(golden.size(), kEqStateBytes);
    EXPECT_EQ(ParStreamBytes(out.Get()), golden);

    EqFilterParams loaded;
    ASSERT_EQ(loaded.Load(ParStreamOf(golden).Get()), S_OK);
    EXPECT_FALSE(loaded.IsDirty());
    for (std::uint32_t i = 0; i < kEqParamCount; ++i) {
        // -1 lies outside every parameter's range, so a Get that wrote nothing could not pass for
        // a loaded value.
        float v = -1.0f;
        loaded.Get(i, &v);
        EXPECT_EQ(v, expected[i]) << i;
    }
}

// A damaged state changes nothing: cut anywhere, another version or count, a value that is not
// a number.
TEST(EqFilterParamsTest, DamagedStatesLeaveTheValuesAlone) {
    EqParamValues changed = EqFilterParams::Neutrals();
    // Differs from the neutral 0.5, so any part of a refused state that got through to this
    // parameter would be seen.
    changed[kEqGainParam] = 0.9f;
    const std::vector<std::uint8_t> golden = ParGoldenState(changed);
    // Tries each length from 0 to 131 bytes. From 108 on, the changed gain at bytes 104 to 107 is
    // complete, so a load that stored values as it read them would be caught.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        EqFilterParams p;
        std::vector<std::uint8_t> part(golden.begin(), golden.begin() + static_cast<long>(cut));
        EXPECT_TRUE(FAILED(p.Load(ParStreamOf(part).Get()))) << cut;
        float v = 0.0f;
        p.Get(kEqGainParam, &v);
        ASSERT_EQ(v, 0.5f) << cut;
    }
    struct Case {
        std::size_t offset;
        std::uint32_t word;
    };
    std::uint32_t nan = 0;
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nan, &qnan, 4);
    // Byte 0 holds the version, byte 4 the count, and 8 + 4 * 7 = 36 is where the type of band 2
    // starts. The count 0xFFFFFFFF would wrap a byte size worked out in 32 bits.
    const Case cases[] = {{0, 2}, {0, 0}, {4, 30}, {4, 0xFFFFFFFF}, {8 + 4 * 7, nan}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = golden;
        std::memcpy(bad.data() + c.offset, &c.word, 4);
        EqFilterParams p;
        EXPECT_EQ(p.Load(ParStreamOf(bad).Get()), E_INVALIDARG) << c.offset;
        float v = 0.0f;
        p.Get(kEqGainParam, &v);
        EXPECT_EQ(v, 0.5f);
    }
    // Out-of-range values are limited, as a set value would be.
    std::vector<std::uint8_t> wide = golden;
    const float big = 7.0f;
    std::memcpy(wide.data() + 8 + 4 * kEqTypeParam, &big, 4);
    EqFilterParams p;
    ASSERT_EQ(p.Load(ParStreamOf(wide).Get()), S_OK);
    float v = 0.0f;
    p.Get(kEqTypeParam, &v);
    EXPECT_EQ(v, 4.0f);
}

}  // namespace
