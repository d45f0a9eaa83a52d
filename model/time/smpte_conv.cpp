#include "model/time/smpte_conv.h"

#include <cmath>

#include "model/time/time_math.h"

namespace {

// Added to every seconds value before it is truncated, so that a time lying
// exactly on a frame boundary yields that frame and not the one before.
constexpr double kEpsilon = 2.220446049250313e-16;

constexpr std::int64_t kSubframesPerFrame = 400;
constexpr std::int64_t kDropFramesPerHour = 107892;
constexpr std::int64_t kDropFramesPerTenMinutes = 17982;
// The hours field is a byte.
constexpr std::int64_t kHourLimit = 256;

}  // namespace

std::int64_t CSmpteConv::DroppedBeforeFrame(std::int64_t n) {
    const std::int64_t inHour = n % kDropFramesPerHour;
    const std::int64_t r = inHour % kDropFramesPerTenMinutes;
    const std::int64_t d = r < 1800 ? 0 : 2 + 2 * ((r - 1800) / 1798);
    return 108 * (n / kDropFramesPerHour) + 18 * (inHour / kDropFramesPerTenMinutes) + d;
}

std::int64_t CSmpteConv::DroppedBeforeLabel(std::int64_t h, std::int64_t m, std::int64_t s,
                                            std::int64_t f) {
    std::int64_t dropped = (6 * h + m / 10) * 18;
    if (m % 10 >= 1) {
        dropped += 2 * (m % 10) - 2;
        // Labels :00 and :01 of such a minute do not exist; they fall on the
        // minute's first two real frames.
        if (!(s == 0 && f < 2))
            dropped += 2;
    }
    return dropped;
}

std::int32_t CSmpteConv::GetNominalRate() const {
    switch (m_format) {
        case kFormat24:
            return 24;
        case kFormat25:
            return 25;
        case kFormat2997Drop:
        case kFormat30:
            return 30;
        default:
            return vexil_time::TruncToInt32(m_frameRate + 0.5);
    }
}

// The time in subframes before truncation. The added epsilon alone keeps a
// time on a frame boundary on that frame only below about one second; above,
// seconds = frames / rate times the rate can come out a hair under the whole
// count. A product within a relative 1e-12 of a whole number is taken as that
// number, far below anything a subframe can show.
static double SubframesOf(double seconds, double frameRate) {
    const double x = (seconds + kEpsilon) * frameRate * 400.0;
    const double whole = std::round(x);
    return std::fabs(x - whole) <= std::fabs(x) * 1e-12 ? whole : x;
}

std::int64_t CSmpteConv::GetSubframeCount() const {
    return vexil_time::TruncToInt64(SubframesOf(m_seconds, m_frameRate));
}

void CSmpteConv::SetFormat(std::int32_t code, double rate) {
    const bool validCode = code >= kFormat24 && code <= kFormat30;
    double take = validCode ? rate : 0.0;
    if (validCode)
        m_format = code;
    // A rate that is not a positive number would divide by zero or turn every
    // time negative: it counts as "no rate given".
    if (!(take > 0.0) || !std::isfinite(take)) {
        switch (validCode ? code : -1) {
            case kFormat24:
                take = 24.0;
                break;
            case kFormat25:
                take = 25.0;
                break;
            case kFormat2997Drop:
                take = 29.97;
                break;
            default:
                take = 30.0;
                m_format = kFormat30;
                break;
        }
    }
    m_frameRate = take;
    SecondsToFields();
}

void CSmpteConv::SetSeconds(double seconds) {
    m_seconds = seconds;
    SecondsToFields();
}

void CSmpteConv::SetFrameCount(std::int64_t frames) {
    m_seconds = static_cast<double>(frames) / m_frameRate + kEpsilon;
    SecondsToFields();
}

void CSmpteConv::FieldsFromSubframeCount(std::int64_t count) {
    std::int64_t frames = count / kSubframesPerFrame;
    m_subframes = static_cast<std::uint16_t>(count % kSubframesPerFrame);
    if (m_format == kFormat2997Drop)
        frames += DroppedBeforeFrame(frames);
    const std::int64_t nominal = GetNominalRate();
    m_frames = static_cast<std::uint8_t>(frames % nominal);
    const std::int64_t t = frames / nominal;
    m_secondsField = static_cast<std::uint8_t>(t % 60);
    m_minutes = static_cast<std::uint8_t>((t / 60) % 60);
    m_hours = static_cast<std::uint8_t>(t / 3600);
}

int CSmpteConv::SecondsToFields() {
    const std::int64_t frameLimit = m_format == kFormat2997Drop
                                        ? kHourLimit * kDropFramesPerHour
                                        : kHourLimit * 3600 * GetNominalRate();
    const std::int64_t maxCount = frameLimit * kSubframesPerFrame - 1;
    const double raw = SubframesOf(m_seconds, m_frameRate);
    int changed = 0;
    std::int64_t count;
    if (!(raw >= 0.0)) {  // negative or NaN
        count = 0;
        m_seconds = 0.0;
        changed = 1;
    } else if (raw > static_cast<double>(maxCount)) {
        count = maxCount;
        m_seconds = static_cast<double>(maxCount) / (m_frameRate * 400.0);
        changed = 1;
    } else {
        count = static_cast<std::int64_t>(raw);
    }
    FieldsFromSubframeCount(count);
    return changed;
}

int CSmpteConv::FieldsToSeconds() {
    const std::uint8_t h = m_hours, m = m_minutes, s = m_secondsField, f = m_frames;
    const std::uint16_t sub = m_subframes;
    const std::int64_t s0 = std::int64_t(h) * 3600 + std::int64_t(m) * 60 + s;
    double total = static_cast<double>(GetNominalRate() * s0 + f) + sub * 0.0025;
    if (m_format == kFormat2997Drop)
        total -= static_cast<double>(DroppedBeforeLabel(h, m, s, f));
    m_seconds = total / m_frameRate + kEpsilon;
    SecondsToFields();
    return (h != m_hours || m != m_minutes || s != m_secondsField || f != m_frames ||
            sub != m_subframes)
               ? 1
               : 0;
}

int CSmpteConv::SetHours(std::uint32_t value) {
    m_hours = static_cast<std::uint8_t>(value % 24);
    return FieldsToSeconds();
}

int CSmpteConv::SetMinutes(std::uint32_t value) {
    m_minutes = static_cast<std::uint8_t>(value % 60);
    return FieldsToSeconds();
}

int CSmpteConv::SetSecondsField(std::uint32_t value) {
    m_secondsField = static_cast<std::uint8_t>(value % 60);
    return FieldsToSeconds();
}

int CSmpteConv::SetFrames(std::uint32_t value) {
    m_frames = static_cast<std::uint8_t>(value % static_cast<std::uint32_t>(GetNominalRate()));
    return FieldsToSeconds();
}

int CSmpteConv::SetSubframes(std::uint32_t value) {
    m_subframes = static_cast<std::uint16_t>(value % 400);
    return FieldsToSeconds();
}
