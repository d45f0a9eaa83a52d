/*
 * Carries the time value's work that goes beyond same-form inline reads: crossing between ticks
 * and seconds, arithmetic on mixed forms, rounding to ticks, samples and 100-ns units, and
 * exchange with the MIDI-effect record. Crossing goes through the bound converter. The record's
 * measure and SMPTE formats also query that converter for its time server, to reach the meter and
 * tempo maps. A record's own format code selects what is read or written, so it must be set before
 * either exchange.
 */
#include "model/time/xtime.h"

#include <cmath>
#include <cstring>

#include "interfaces/mfx_time.h"
#include "interfaces/time_server.h"
#include "model/time/meter_map.h"
#include "model/time/smpte_conv.h"
#include "model/time/tempo_map.h"
#include "model/time/time_math.h"

using vexil_time::ClampToInt32;
using vexil_time::SaturatingAdd;
using vexil_time::SaturatingSub;
using vexil_time::TruncToInt64;

namespace {

// Halves away from zero by `negative`, then truncation toward zero.
std::int64_t RoundAway(double x, bool negative) {
    // The caller passes the sign because callers differ on negative zero and NaN. -2.5 becomes
    // -3.0 and gives -3; 2.4 becomes 2.9 and gives 2.
    return TruncToInt64(negative ? x - 0.5 : x + 0.5);
}

// The returned pointer owns a reference. Callers keep it in a local while they use a map obtained
// from the server, and test it, since a null converter or a failed query gives an empty one.
platform::com::ComPtr<ITimeServer> ServerOf(ITimeConvert* converter) {
    platform::com::ComPtr<ITimeServer> server;
    if (converter)
        converter->QueryInterface(platform::com::uuidof<ITimeServer>(),
                                  platform::com::ppvArg(server.ReleaseAndGetAddressOf()));
    return server;
}

// The SMPTE converter set up for a record rate code; other codes keep its
// default of 30 fps non-drop.
void SetRecordRate(CSmpteConv& conv, std::uint16_t rate) {
    // Both non-drop rates near 30 share one frame format, and both drop rates share another; only
    // the second argument tells 29.97 from 30.
    switch (rate) {
        case kMfxSmpte24:
            conv.SetFormat(CSmpteConv::kFormat24, 24.0);
            break;
        case kMfxSmpte25:
            conv.SetFormat(CSmpteConv::kFormat25, 25.0);
            break;
        case kMfxSmpte2997:
            conv.SetFormat(CSmpteConv::kFormat30, 29.97);
            break;
        case kMfxSmpte2997Drop:
            conv.SetFormat(CSmpteConv::kFormat2997Drop, 29.97);
            break;
        case kMfxSmpte30:
            conv.SetFormat(CSmpteConv::kFormat30, 30.0);
            break;
        case kMfxSmpte30Drop:
            conv.SetFormat(CSmpteConv::kFormat2997Drop, 30.0);
            break;
        default:
            break;
    }
}

// The SMPTE converter set up for a project SMPTE format; the matching record
// rate code goes to *rate, which other formats leave as it was.
void SetProjectFormat(CSmpteConv& conv, std::uint32_t format, std::uint16_t* rate) {
    // These pairs mirror SetRecordRate, so a record written with the code stored here is read back
    // at the same format and speed. Change both tables together.
    switch (format) {
        case CTempoMap::kSmpte24:
            conv.SetFormat(CSmpteConv::kFormat24, 24.0);
            *rate = kMfxSmpte24;
            break;
        case CTempoMap::kSmpte25:
            conv.SetFormat(CSmpteConv::kFormat25, 25.0);
            *rate = kMfxSmpte25;
            break;
        case CTempoMap::kSmpte30Drop:
            conv.SetFormat(CSmpteConv::kFormat2997Drop, 30.0);
            *rate = kMfxSmpte30Drop;
            break;
        case CTempoMap::kSmpte30:
            conv.SetFormat(CSmpteConv::kFormat30, 30.0);
            *rate = kMfxSmpte30;
            break;
        case CTempoMap::kSmpte2997Drop:
            conv.SetFormat(CSmpteConv::kFormat2997Drop, 29.97);
            *rate = kMfxSmpte2997Drop;
            break;
        case CTempoMap::kSmpte2997:
            conv.SetFormat(CSmpteConv::kFormat30, 29.97);
            *rate = kMfxSmpte2997;
            break;
        default:
            break;
    }
}

// The project's SMPTE start offset in seconds.
double SmpteOffsetSeconds(const CTempoMap* map) {
    // An offset of 250 frames at 25 frames per second gives 10 seconds.
    return map ? map->GetSmpteOffset() / map->GetFrameRate() : 0.0;
}

}  // namespace

// Must not be called with the converter already held: the Release could drop its last reference
// before the AddRef. SetConverter filters that case out. The stored value is not converted.
void CXTime::Rebind(ITimeConvert* converter) {
    if (m_converter)
        m_converter->Release();
    m_converter = converter;
    if (m_converter)
        m_converter->AddRef();
}

bool CXTime::IsSoundRawValue(std::uint64_t value) {
    // Read as a double, this tag has an all-ones exponent, so no finite number of seconds can be
    // mistaken for a tick count.
    if ((value >> 48) == 0xFFFF)
        return true;
    double s;
    std::memcpy(&s, &value, sizeof s);
    // The limit keeps GetRefTime's product at about 9.22337203685e18, just inside a signed 64-bit
    // integer.
    return std::isfinite(s) && std::fabs(s) <= kMaxSeconds;
}

std::int64_t CXTime::ConvertedTicks(const CXTime* start) const {
    if (!m_converter)
        return 0;
    // The start may have either form. It is read at its absolute position, with no start of its
    // own, so the conversion goes no deeper than one level.
    return m_converter->ToUTicks(Seconds(), start ? start->GetSeconds(nullptr) : 0.0);
}

double CXTime::ConvertedSeconds(const CXTime* start) const {
    if (!m_converter)
        return 0.0;
    // The same tick length lasts longer or shorter depending on the tempo where it begins, so the
    // start goes along as a tick position.
    return m_converter->ToSeconds(UTicks(), start ? start->GetTicks64(nullptr) : 0);
}

std::int32_t CXTime::GetTick(const CXTime* start) const {
    const std::int64_t u = GetTicks64(start);
    // The shift rounds down and bit 15 adds the half back: -98304 UTicks (-1.5 ticks) shifts to
    // -2, has bit 15 set, and gives -1.
    return static_cast<std::int32_t>((u >> 16) + ((u >> 15) & 1));
}

std::int64_t CXTime::GetRefTime(const CXTime* start) const {
    const double s = GetSeconds(start);
    // Negative zero takes the negative branch as well, which is harmless: -0.5 truncates to 0 just
    // as 0.5 does.
    return RoundAway(s * 10'000'000.0, std::signbit(s));
}

std::int64_t CXTime::GetSamples(const CXTime* start, std::uint32_t rate) const {
    if (rate == 0 && m_converter)
        rate = static_cast<std::uint32_t>(m_converter->GetSampleRate());
    const double s = GetSeconds(start);
    // NaN rounds as a positive value.
    const std::int64_t samples = RoundAway(static_cast<double>(rate) * s, s < 0.0);
    // At 44100 Hz the upper limit is reached after about 48,696 seconds, some 13.5 hours; later
    // positions all read as 2147483647.
    return ClampToInt32(samples);
}

void CXTime::SetSamples(std::int64_t samples, std::uint32_t rate) {
    if (rate == 0 && m_converter)
        rate = static_cast<std::uint32_t>(m_converter->GetSampleRate());
    if (rate == 0)
        return;  // no rate to divide by: nothing sensible to store
    // Both operands are widened first, so fractions survive: 22050 samples at 44100 Hz store 0.5
    // seconds.
    SetSeconds(static_cast<double>(samples) / static_cast<double>(rate));
}

void CXTime::Scale(double factor) {
    if (IsTickForm()) {
        // A 48-bit count fits a double exactly, so only the product is rounded: 3 UTicks times 0.5
        // is 1.5 and gives 2.
        const double p = static_cast<double>(UTicks()) * factor;
        m_value = SaturatedTickValue(RoundAway(p, p < 0.0));
    } else {
        SetSeconds(Seconds() * factor);
    }
}

CXTime& CXTime::AddOtherForm(const CXTime& b) {
    if (b.IsNegative()) {
        // A negative length of the other form is added at absolute positions.
        if (IsTickForm()) {
            // At a steady 120 beats per minute, tick 3840 is 2 seconds; adding -0.5 gives 1.5
            // seconds, which goes back to tick 2880.
            SetSeconds(GetSeconds(nullptr) + b.Seconds());
            // The line above left this value in seconds form; this restores the left operand's
            // form.
            MakeTicks(nullptr);
        } else {
            m_value = SaturatedTickValue(SaturatingAdd(b.UTicks(), GetTicks64(nullptr)));
            MakeSeconds(nullptr);
        }
        return *this;
    }
    // Passing this value as the start makes the length depend on the tempo here: 0.5 seconds adds
    // 960 ticks at 120 beats per minute but 480 at 60. The conversion uses b's converter, while
    // the negative branch uses this value's own.
    if (IsTickForm())
        m_value = SaturatedTickValue(SaturatingAdd(UTicks(), b.GetTicks64(this)));
    else
        SetSeconds(Seconds() + b.GetSeconds(this));
    return *this;
}

CXTime CXTime::operator+(const CXTime& other) const {
    // The copy brings the left operand's form and converter, which the result therefore keeps.
    CXTime sum(*this);
    sum += other;
    return sum;
}

CXTime CXTime::operator-(const CXTime& other) const {
    CXTime difference(*this);
    difference -= other;
    return difference;
}

bool CXTime::operator<(const CXTime& other) const {
    if (IsTickForm())
        return GetTicks64(nullptr) < other.GetTicks64(nullptr);
    // Seconds that round to the same 100-ns unit count as equal: 1.00000001 and 1.00000002 both
    // give 10,000,000, so neither is less.
    return GetRefTime(nullptr) < other.GetRefTime(nullptr);
}

// Not the negation of operator<: for equal times both return false. With mixed forms, swapping the
// operands also changes the unit compared.
bool CXTime::IsAfter(const CXTime& other) const {
    if (IsTickForm())
        return GetTicks64(nullptr) > other.GetTicks64(nullptr);
    return GetRefTime(nullptr) > other.GetRefTime(nullptr);
}

void CXTime::SetFromMfxTime(const MfxTimeRecord& record) {
    switch (record.format) {
        case kMfxTimeNone:
            // The zero is stored in seconds form, even if the value held ticks before.
            SetSeconds(0.0);
            return;
        case kMfxTimeSeconds:
            SetSeconds(record.seconds);
            return;
        case kMfxTimeSamples:
            // The record carries no sample rate, so the count is taken at the converter's rate;
            // with no converter the value stays unchanged.
            SetSamples(record.samples, 0);
            return;
        case kMfxTimeTicks:
            // Widening comes before the multiplication. Every 32-bit tick then fits the 48-bit
            // form, down to -2147483648, which lands exactly on kMinUTicks.
            m_value = TickValue(static_cast<std::int64_t>(record.ticks) * 65536);
            return;
        case kMfxTimeUTicks:
            m_value = TickValue(record.uticks);
            return;
        case kMfxTimeMbt: {
            const auto server = ServerOf(m_converter);
            CMeterMap* meter = server ? server->GetMeterMap() : nullptr;
            // A measure number means nothing without a meter map, so the value keeps what it held.
            if (!meter)
                return;
            std::int32_t tick = 0;
            meter->MbtToTicks(&tick, static_cast<std::int32_t>(record.mbt.measure), record.mbt.beat,
                              record.mbt.tick);
            m_value = TickValue(static_cast<std::int64_t>(tick) * 65536);
            return;
        }
        case kMfxTimeFramesWithOffset:
        case kMfxTimeFrames:
        case kMfxTimeSmpteWithOffset:
        case kMfxTimeSmpte: {
            CSmpteConv conv;
            // Frame counts and SMPTE fields sit in different parts of the record, each with its
            // own rate, so this choice also decides which rate is read.
            const bool frameCount =
                record.format == kMfxTimeFramesWithOffset || record.format == kMfxTimeFrames;
            SetRecordRate(conv, frameCount ? record.frameCount.rate : record.smpte.rate);
            if (frameCount) {
                conv.SetFrameCount(record.frameCount.frames);
            } else {
                // Each byte is read as a signed value.
                conv.SetHours(
                    static_cast<std::uint32_t>(static_cast<std::int8_t>(record.smpte.hours)));
                conv.SetMinutes(
                    static_cast<std::uint32_t>(static_cast<std::int8_t>(record.smpte.minutes)));
                conv.SetSecondsField(
                    static_cast<std::uint32_t>(static_cast<std::int8_t>(record.smpte.seconds)));
                conv.SetFrames(
                    static_cast<std::uint32_t>(static_cast<std::int8_t>(record.smpte.frames)));
                conv.SetSubframes(record.smpte.subframes);
            }
            double offset = 0.0;
            if (record.format == kMfxTimeFramesWithOffset ||
                record.format == kMfxTimeSmpteWithOffset) {
                const auto server = ServerOf(m_converter);
                offset = SmpteOffsetSeconds(server ? server->GetTempoMap() : nullptr);
            }
            // Offset formats count from the project's SMPTE start, while this value counts from 0.
            // With a start of one hour, 01:00:10:00 at 25 frames per second stores 10 seconds.
            SetSeconds(conv.GetSeconds() - offset);
            return;
        }
        default:
            return;  // unknown codes leave the value as it was
    }
}

void CXTime::ToMfxTime(MfxTimeRecord& record) const {
    switch (record.format) {
        case kMfxTimeNone:
            std::memset(record.bytes, 0, sizeof record.bytes);
            return;
        case kMfxTimeSeconds:
            record.seconds = GetSeconds(nullptr);
            return;
        case kMfxTimeSamples:
            record.samples = GetSamples(nullptr, 0);
            return;
        case kMfxTimeTicks:
            // Part ticks are rounded away here, so reading the record back may not restore the
            // exact position; the UTick format keeps it.
            record.ticks = GetTick(nullptr);
            return;
        case kMfxTimeUTicks:
            record.uticks = GetTicks64(nullptr);
            return;
        case kMfxTimeMbt: {
            const auto server = ServerOf(m_converter);
            CMeterMap* meter = server ? server->GetMeterMap() : nullptr;
            if (!meter)
                return;
            // Preset to the first beat of the first measure, so the record gets defined numbers
            // whatever the call sets.
            std::int32_t m = 1, b = 1, t = 0;
            meter->TicksToMbt(GetTick(nullptr), &m, &b, &t);
            record.mbt.measure = static_cast<std::uint32_t>(m);
            record.mbt.beat = static_cast<std::int16_t>(b);
            record.mbt.tick = static_cast<std::int16_t>(t);
            return;
        }
        case kMfxTimeFramesWithOffset:
        case kMfxTimeFrames:
        case kMfxTimeSmpteWithOffset:
        case kMfxTimeSmpte: {
            const auto server = ServerOf(m_converter);
            const CTempoMap* map = server ? server->GetTempoMap() : nullptr;
            const bool frameCount =
                record.format == kMfxTimeFramesWithOffset || record.format == kMfxTimeFrames;
            // A reference into the record: SetProjectFormat writes the project's rate code
            // straight into the part that this format uses.
            std::uint16_t& rate = frameCount ? record.frameCount.rate : record.smpte.rate;
            CSmpteConv conv;
            if (map)
                SetProjectFormat(conv, map->GetSmpteFormat(), &rate);
            const bool withOffset = record.format == kMfxTimeFramesWithOffset ||
                                    record.format == kMfxTimeSmpteWithOffset;
            // The reverse of the subtraction in SetFromMfxTime: 10 seconds with a start of one
            // hour is shown as 3610 seconds.
            conv.SetSeconds(GetSeconds(nullptr) + (withOffset ? SmpteOffsetSeconds(map) : 0.0));
            if (frameCount) {
                // The integer division drops a partial frame: 1000 subframes give 2 frames, not 3.
                record.frameCount.frames =
                    static_cast<std::uint32_t>(conv.GetSubframeCount() / 400);
            } else {
                record.smpte.hours = conv.GetHours();
                record.smpte.minutes = conv.GetMinutes();
                record.smpte.seconds = conv.GetSecondsField();
                record.smpte.frames = conv.GetFrames();
                record.smpte.subframes = conv.GetSubframes();
            }
            return;
        }
        default:
            // The record stays untouched and nothing is reported, so a caller that must refuse
            // unknown codes has to check them itself.
            return;
    }
}
