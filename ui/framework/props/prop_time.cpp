#include "ui/framework/props/prop_time.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "interfaces/time_property_host.h"
#include "interfaces/time_property_host_provider.h"
#include "interfaces/time_server.h"
#include "model/time/tempo_map.h"
#include "platform/system/wide_numbers.h"
#include "ui/framework/props/prop_settings.h"

using platform::text::_wtoi;
using vexil_props::IsDigit;
using vexil_props::IsOneOf;
using vexil_props::Text;

namespace {

constexpr int kNearest = CTempoMap::kRoundNearest;
constexpr std::int64_t kTicksPerQuarter = 960;

// Wide results brought back into the 32-bit tick range.
std::int32_t ClampTicks(std::int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<std::int32_t>(v);
}

BOOL IsPositionChar(WCHAR ch) {
    return IsDigit(ch) || IsOneOf(ch, u": |.");
}

void FormatHmsf(CString& out, std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t f) {
    out.Format(u"%02u:%02u:%02u:%02u", static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(m),
               static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(f));
}

}  // namespace

ITimePropertyHost* CPropNeedsTime::Host() const {
    return m_provider ? m_provider->GetTimePropertyHost() : nullptr;
}

// CPropDur -------------------------------------------------------------------

BOOL CPropDur::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_duration, 0, INT_MAX);
}

BOOL CPropDur::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch);
}

void CPropDur::Format(CString& out) const {
    out.Empty();
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return;
    const std::int64_t beats = m_duration / kTicksPerQuarter;
    if (beats <= 0)
        out.Format(u"%u", static_cast<std::uint32_t>(m_duration * tb / kTicksPerQuarter));
    else
        out.Format(u"%u:%03u", static_cast<std::uint32_t>(beats),
                   static_cast<std::uint32_t>((m_duration % kTicksPerQuarter) * tb / kTicksPerQuarter));
}

BOOL CPropDur::Parse(const WCHAR* text) {
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return FALSE;
    const std::u16string_view s = Text(text);
    const std::size_t sep = s.find_first_of(u":|. ");
    std::int64_t duration = 0;
    if (sep == std::u16string_view::npos) {
        const std::int64_t n = _wtoi(s);
        if (n < 0)
            return FALSE;
        duration = n * kTicksPerQuarter / tb;
    } else {
        const std::int64_t beats = _wtoi(s.substr(0, sep));
        const std::int64_t ticks = _wtoi(s.substr(sep + 1));
        duration = ticks * kTicksPerQuarter / tb + beats * kTicksPerQuarter;
    }
    return vexil_props::StoreInRange(m_duration, duration, 0, INT_MAX);
}

void CPropDur::StepByKey(WCHAR key) {
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return;
    const std::int64_t step = kTicksPerQuarter / tb;
    std::int64_t d = m_duration;
    if (key == u'+') {
        d += step;
    } else if (key == u'-') {
        d -= step;
    } else if (key == u'[') {
        std::int32_t twoBeats = 0;
        host->MbtToTicks(&twoBeats, 1, 3, 0);
        if (d < twoBeats) {
            d -= 10 * step;
        } else {
            std::int32_t prev = 0;
            host->PrevBeatStart(&prev, m_duration);
            d = prev;
        }
    } else if (key == u']') {
        std::int32_t oneBeat = 0;
        host->MbtToTicks(&oneBeat, 1, 2, 0);
        if (d + 10 * step < oneBeat) {
            d += 10 * step;
        } else {
            std::int32_t next = 0;
            host->NextBeatStart(&next, m_duration);
            d = next;
        }
    } else {
        return;
    }
    m_duration = d < 0 ? 0 : ClampTicks(d);
}

BOOL CPropDurEx::IsValidChar(WCHAR ch) const {
    return CPropDur::IsValidChar(ch) || IsOneOf(ch, u"%+-");
}

BOOL CPropDurEx::Parse(const WCHAR* text) {
    CString s(Text(text));
    s.Replace(u'%', u' ');
    return CPropDur::Parse(s);
}

// CPropMBT -------------------------------------------------------------------

CPropMBT::CPropMBT(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
                   std::int32_t max)
    : CPropNeedsTime(provider),
      m_value(static_cast<std::int64_t>(value) * 65536),
      m_min(static_cast<std::int64_t>(min) * 65536),
      m_max(static_cast<std::int64_t>(max) * 65536) {}

std::int32_t CPropMBT::GetTicks() const {
    return ClampTicks((m_value >> 16) + ((m_value >> 15) & 1));
}

BOOL CPropMBT::SetValue(const VARIANT& value) {
    std::int32_t v = 0;
    if (!vexil_props::ReadI4(value, &v))
        return FALSE;
    const std::int64_t fixed = static_cast<std::int64_t>(v) * 65536;
    if (fixed < m_min || fixed > m_max)
        return FALSE;
    m_value = fixed;
    return TRUE;
}

BOOL CPropMBT::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch);
}

void CPropMBT::Format(CString& out) const {
    out.Empty();
    ITimePropertyHost* host = Host();
    if (!host)
        return;
    WCHAR buffer[64];
    if (host->FormatMbt(GetTicks(), buffer, 64, true) > 0)
        out = buffer;
}

BOOL CPropMBT::Parse(const WCHAR* text) {
    ITimePropertyHost* host = Host();
    if (!host || host->GetTimebase() == 0)
        return FALSE;
    std::int32_t measure = 1, beat = 1, tick = 0, ticks = 0;
    host->ParseMbt(Text(text), &measure, &beat, &tick);
    host->MbtToTicks(&ticks, measure, beat, tick);
    const std::int64_t fixed = static_cast<std::int64_t>(ticks) * 65536;
    if (fixed < m_min || fixed > m_max)
        return FALSE;
    m_value = fixed;
    return TRUE;
}

void CPropMBT::StepByKey(WCHAR key) {
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return;
    if (key == u'+' || key == u'-') {
        const std::int64_t step = (kTicksPerQuarter << 16) / tb;
        StepInt64ByKey(key, m_value, m_min, m_max, step, step);
    } else if (key == u'[') {
        std::int32_t prev = 0;
        host->PrevBeatStart(&prev, GetTicks());
        const std::int64_t v = static_cast<std::int64_t>(prev) * 65536;
        m_value = v < m_min ? m_min : v;
    } else if (key == u']') {
        std::int32_t next = 0;
        host->NextBeatStart(&next, GetTicks());
        const std::int64_t v = static_cast<std::int64_t>(next) * 65536;
        m_value = v > m_max ? m_max : v;
    }
}

void CPropMBT::FormatRaw(CString& out) const {
    out.Format(u"%d", GetTicks());
}

// CPropHMSF ------------------------------------------------------------------

std::unique_ptr<CProperty> CPropHMSF::Clone() const {
    return std::make_unique<CPropHMSF>(m_provider, m_value, m_min, m_max, FALSE);
}

BOOL CPropHMSF::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropHMSF::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch);
}

void CPropHMSF::Format(CString& out) const {
    out.Empty();
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return;
    std::int32_t frames = host->TicksToFrames(m_value, kNearest);
    if (m_flag)
        frames -= host->GetSmpteOffset();
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(frames, &h, &m, &s, &f);
    FormatHmsf(out, h, m, s, f);
}

BOOL CPropHMSF::Parse(const WCHAR* text) {
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return FALSE;
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->ParseTimeFields(Text(text), &h, &m, &s, &f);
    std::int64_t frames = host->HmsfToFrames(h, m, s, f, true);
    if (m_flag)
        frames += host->GetSmpteOffset();
    const std::int32_t ticks = host->FramesToTicks(ClampTicks(frames), kNearest);
    return vexil_props::StoreInRange(m_value, ticks, m_min, m_max);
}

void CPropHMSF::StepByKey(WCHAR key) {
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return;
    const std::int32_t frames = host->TicksToFrames(m_value, kNearest);
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(frames, &h, &m, &s, &f);
    std::int32_t ticks = 0;
    bool up = false;
    if (key == u'+') {
        ticks = host->FramesToTicks(ClampTicks(std::int64_t{frames} + 1), kNearest);
        up = true;
    } else if (key == u'-') {
        if (frames <= host->GetSmpteOffset())
            return;
        ticks = host->FramesToTicks(frames - 1, kNearest);
    } else if (key == u']') {
        ticks = host->FramesToTicks(host->HmsfToFrames(h, m, s + 1, 0, true), kNearest);
        up = true;
    } else if (key == u'[') {
        if (s >= 1)
            ticks = host->FramesToTicks(host->HmsfToFrames(h, m, s - 1, 0, true), kNearest);
        else if (m >= 1)
            ticks = host->FramesToTicks(host->HmsfToFrames(h, m - 1, 59, 0, true), kNearest);
        else if (h >= 1)
            ticks = host->FramesToTicks(host->HmsfToFrames(h - 1, 59, 59, 0, true), kNearest);
        else
            ticks = 0;
    } else {
        return;
    }
    if (up)
        m_value = ticks > m_max ? m_max : ticks;
    else
        m_value = ticks < m_min ? m_min : ticks;
}

void CPropHMSF::FormatRaw(CString& out) const {
    out.Format(u"%d", m_value);
}

// CPropFrames ----------------------------------------------------------------

BOOL CPropFrames::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropFrames>(m_provider, m_min, 0, INT_MAX, FALSE);
    *max = std::make_unique<CPropFrames>(m_provider, m_max, 0, INT_MAX, FALSE);
    return TRUE;
}

BOOL CPropFrames::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropFrames::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch);
}

void CPropFrames::Format(CString& out) const {
    out.Empty();
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return;
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(m_value, &h, &m, &s, &f);
    FormatHmsf(out, h, m, s, f);
}

BOOL CPropFrames::Parse(const WCHAR* text) {
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return FALSE;
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->ParseTimeFields(Text(text), &h, &m, &s, &f);
    return vexil_props::StoreInRange(m_value, host->HmsfToFrames(h, m, s, f, !m_flag), m_min, m_max);
}

void CPropFrames::StepByKey(WCHAR key) {
    ITimePropertyHost* host = Host();
    if (!host || host->GetFramesPerSecond() == 0)
        return;
    std::int32_t h = 0, m = 0, s = 0, f = 0;
    host->FramesToHmsf(m_value, &h, &m, &s, &f);
    if (key == u'+') {
        if (m_value < m_max)
            ++m_value;
    } else if (key == u'-') {
        if (m_value > m_min)
            --m_value;
    } else if (key == u']') {
        const std::int32_t v = host->HmsfToFrames(h, m, s + 1, f, !m_flag);
        m_value = v > m_max ? m_max : v;
    } else if (key == u'[') {
        if (s >= 1)
            --s;
        else if (m >= 1)
            --m;
        else if (h >= 1)
            --h;
        else
            return;
        const std::int32_t v = host->HmsfToFrames(h, m, s, f, !m_flag);
        m_value = v < m_min ? m_min : v;
    }
}

// CPropTime ------------------------------------------------------------------

std::unique_ptr<CProperty> CPropTime::Clone() const {
    return std::make_unique<CPropTime>(m_provider, m_value, m_min, m_max, FALSE);
}

BOOL CPropTime::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropTime::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch);
}

void CPropTime::Format(CString& out) const {
    if (GetPropDisplaySettings().smpteDisplay)
        CPropHMSF(m_provider, m_value, m_min, m_max, m_flag).Format(out);
    else
        CPropMBT(m_provider, m_value, 0, INT_MAX).Format(out);
}

BOOL CPropTime::Parse(const WCHAR* text) {
    if (GetPropDisplaySettings().smpteDisplay) {
        CPropHMSF temp(m_provider, m_value, m_min, m_max, m_flag);
        if (!temp.Parse(text))
            return FALSE;
        m_value = temp.Get();
        return TRUE;
    }
    CPropMBT temp(m_provider, m_value, m_min, m_max);
    if (!temp.Parse(text))
        return FALSE;
    m_value = temp.GetTicks();
    return TRUE;
}

void CPropTime::StepByKey(WCHAR key) {
    if (GetPropDisplaySettings().smpteDisplay) {
        CPropHMSF temp(m_provider, m_value, m_min, m_max, m_flag);
        temp.StepByKey(key);
        m_value = temp.Get();
    } else {
        CPropMBT temp(m_provider, m_value, m_min, m_max);
        temp.StepByKey(key);
        m_value = temp.GetTicks();
    }
}

void CPropTime::FormatRaw(CString& out) const {
    out.Format(u"%d", m_value);
}

// CPropTimeOfs ---------------------------------------------------------------

std::unique_ptr<CProperty> CPropTimeOfs::Clone() const {
    return std::make_unique<CPropTimeOfs>(m_provider, m_value, m_min, m_max, m_alwaysMusical);
}

BOOL CPropTimeOfs::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropTimeOfs::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch) || ch == u'-' || ch == u'+';
}

void CPropTimeOfs::Format(CString& out) const {
    out.Empty();
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return;
    if (m_value <= kTicksPerQuarter && !m_alwaysMusical) {
        const std::int64_t shown = m_value * tb / kTicksPerQuarter;
        out.Format(m_value <= 0 ? u"%lld" : u"+%lld", shown);
    } else if (!m_smpte) {
        CPropMBT(m_provider, m_value, 0, INT_MAX).Format(out);
    } else {
        CPropHMSF(m_provider, m_value, 0, INT_MAX, FALSE).Format(out);
    }
}

BOOL CPropTimeOfs::Parse(const WCHAR* text) {
    ITimePropertyHost* host = Host();
    const std::int64_t tb = host ? host->GetTimebase() : 0;
    if (tb == 0)
        return FALSE;
    std::u16string rest(Text(text));
    bool negative = false;
    bool signed_ = false;
    if (const std::size_t minus = rest.find(u'-'); minus != std::u16string::npos) {
        negative = signed_ = true;
        rest = rest.substr(minus + 1);
    } else if (const std::size_t plus = rest.find(u'+'); plus != std::u16string::npos) {
        signed_ = true;
        rest = rest.substr(plus + 1);
    }
    std::int64_t offset = 0;
    if (!m_smpte) {
        if (!m_alwaysMusical && signed_) {
            const std::int64_t count = std::max(0, _wtoi(rest));
            offset = count * kTicksPerQuarter / tb;
        } else {
            std::int32_t measure = 1, beat = 1, tick = 0, ticks = 0;
            host->ParseMbt(rest, &measure, &beat, &tick);
            host->MbtToTicks(&ticks, measure, beat, tick);
            offset = ticks;
        }
    } else {
        CPropHMSF temp(m_provider, m_value, m_min, m_max, FALSE);
        if (!temp.Parse(rest.c_str()))
            return FALSE;
        offset = temp.Get();
    }
    if (negative)
        offset = -offset;
    return vexil_props::StoreInRange(m_value, offset, m_min, m_max);
}

void CPropTimeOfs::StepByKey(WCHAR key) {
    if (!m_smpte) {
        CPropMBT temp(m_provider, m_value, m_min, m_max);
        temp.StepByKey(key);
        m_value = temp.GetTicks();
    } else {
        CPropHMSF temp(m_provider, m_value, m_min, m_max, FALSE);
        temp.StepByKey(key);
        m_value = temp.Get();
    }
}

// CPropSamples ---------------------------------------------------------------

CPropSamples::CPropSamples(ITimePropertyHostProvider* provider, std::int64_t value,
                           std::int64_t min, std::int64_t max)
    : CPropNeedsTime(provider),
      m_value(value),
      m_min(min),
      m_max(max),
      m_mode(GetPropDisplaySettings().sampleDisplayMode) {}

namespace {

// The sub-frame suffix ".ss..rr": 80 sub-frames to a frame and the samples
// left over. Empty when a frame holds no whole sample.
bool AppendSubFrames(CString& out, std::int64_t samples, std::int32_t rate, double fps) {
    const double perFrame = std::trunc(static_cast<double>(rate) / fps);
    if (!(perFrame >= 1.0) || perFrame > 2147483647.0)
        return false;
    const std::int64_t spf = static_cast<std::int64_t>(perFrame);
    const std::int64_t r = static_cast<std::uint32_t>(samples) % spf;
    const std::int64_t sub = r * 80 / spf;
    out.AppendFormat(u".%02lld..%02lld", sub, r - sub * spf / 80);
    return true;
}

// Seconds and frames of a position: whole frames of samples / rate × fps.
void SplitSecondsFrames(std::int64_t samples, std::int32_t rate, double fps, std::int32_t n,
                        std::int64_t* seconds, std::int64_t* frames) {
    const double total = std::trunc(static_cast<double>(samples) / rate * fps);
    const std::int64_t t = std::fabs(total) < 9.2e18 ? static_cast<std::int64_t>(total) : 0;
    *seconds = t / n;
    *frames = t - *seconds * n;
}

// The first sample position whose frame count (as SplitSecondsFrames counts
// it) is seconds × n + frames. The plain whole part of the product lands one
// sample early at fractional frame rates (29.97), so the position would show
// the frame before the one typed.
std::int64_t JoinSecondsFrames(std::int64_t seconds, std::int64_t frames, std::int32_t rate,
                               double fps, std::int32_t n) {
    const double target = static_cast<double>(seconds) * n + static_cast<double>(frames);
    const double v = std::trunc(target * rate / fps);
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    std::int64_t position = static_cast<std::int64_t>(v);
    for (int i = 0; i < 2 && std::trunc(static_cast<double>(position) / rate * fps) < target; ++i)
        ++position;
    return position;
}

}  // namespace

ITimePropertyHost* CPropSamples::ConvertingHost() const {
    ITimePropertyHost* host = Host();
    if (!host || m_mode < 0 || m_mode > 6 || host->GetSampleRate() <= 0)
        return nullptr;
    if (m_mode == 3 || m_mode == 4)
        return host->GetTimebase() > 0 ? host : nullptr;
    if (m_mode != 2 && (!(host->GetFrameRate() > 0.0) || host->GetFramesPerSecond() <= 0))
        return nullptr;
    return host;
}

void CPropSamples::FormatValue(CString& out) const {
    out.Empty();
    if (m_mode == 2) {
        if (Host())
            out.Format(u"%I64d", m_value);
        return;
    }
    ITimePropertyHost* host = ConvertingHost();
    if (!host)
        return;
    const std::int32_t rate = host->GetSampleRate();
    const double fps = host->GetFrameRate();
    CString text;
    switch (m_mode) {
        case 0:
        case 1: {
            const std::int32_t frames = host->SamplesToFrames(m_value) + host->GetSmpteOffset();
            std::int32_t h = 0, m = 0, s = 0, f = 0;
            host->FramesToHmsf(frames, &h, &m, &s, &f);
            text.Format(u"%02d:%02d:%02d:%02d", h, m, s, f);
            if (m_mode == 1 && !AppendSubFrames(text, m_value, rate, fps))
                return;
            break;
        }
        case 3:
        case 4: {
            const std::int32_t t = host->SamplesToTicks(m_value, 0);
            CPropMBT(m_provider, t, 0, INT_MAX).Format(text);
            if (m_mode == 4) {
                std::int64_t s0 = host->TicksToSamples(t, 0);
                if (s0 > m_value)
                    s0 = host->TicksToSamples(t - 1, 0);
                text.AppendFormat(u"..%03lld", m_value - s0);
            }
            break;
        }
        default: {
            const std::int32_t n = host->GetFramesPerSecond();
            std::int64_t seconds = 0, frames = 0;
            SplitSecondsFrames(m_value, rate, fps, n, &seconds, &frames);
            text.Format(u"%I64d+%02lld", seconds, frames);
            if (m_mode == 6 && !AppendSubFrames(text, m_value, rate, fps))
                return;
            break;
        }
    }
    out = text.Left(31);
}

BOOL CPropSamples::Parse(const WCHAR* text) {
    if (m_mode == 2) {
        if (!Host())
            return FALSE;
        std::int64_t v = 0;
        if (!platform::text::scanInt64(Text(text), &v))
            return FALSE;
        m_value = v;
        return TRUE;
    }
    ITimePropertyHost* host = ConvertingHost();
    if (!host)
        return FALSE;
    if (m_mode == 0 || m_mode == 3) {
        std::int32_t ticks = 0;
        if (m_mode == 0) {
            CPropHMSF temp(m_provider, 0, 0, INT_MAX, FALSE);
            if (!temp.Parse(text))
                return FALSE;
            ticks = temp.Get();
        } else {
            CPropMBT temp(m_provider, 0, 0, INT_MAX);
            if (!temp.Parse(text))
                return FALSE;
            ticks = temp.GetTicks();
        }
        const std::int64_t v = host->TicksToSamples(ticks, 0);
        if (v < m_min || v > m_max)
            return FALSE;
        m_value = v;
        return TRUE;
    }
    if (m_mode == 5) {
        const std::u16string_view s = Text(text);
        std::int64_t seconds = 0;
        std::size_t used = 0;
        if (!platform::text::scanInt64(s, &seconds, &used))
            return FALSE;
        std::int64_t frames = 0;
        const std::size_t at = platform::text::skipWhiteSpace(s, used);
        if (at < s.size() && s[at] == u'+')
            frames = _wtoi(s.substr(at + 1));
        m_value = JoinSecondsFrames(seconds, frames, host->GetSampleRate(), host->GetFrameRate(),
                                    host->GetFramesPerSecond());
        return TRUE;
    }
    return FALSE;
}

void CPropSamples::StepByKey(WCHAR key) {
    ITimePropertyHost* host = ConvertingHost();
    if (!host)
        return;
    const std::int32_t rate = host->GetSampleRate();
    switch (m_mode) {
        case 0: {
            CPropHMSF temp(m_provider, host->SamplesToTicks(m_value, 0), 0, INT_MAX, FALSE);
            temp.StepByKey(key);
            m_value = host->TicksToSamples(temp.Get(), 0);
            break;
        }
        case 3: {
            CPropMBT temp(m_provider, host->SamplesToTicks(m_value, 0), 0, INT_MAX);
            temp.StepByKey(key);
            m_value = host->TicksToSamples(temp.GetTicks(), 0);
            break;
        }
        case 2:
            StepInt64ByKey(key, m_value, m_min, m_max, 1, rate);
            break;
        case 5: {
            const double fps = host->GetFrameRate();
            const std::int32_t n = host->GetFramesPerSecond();
            std::int64_t seconds = 0, frames = 0;
            SplitSecondsFrames(m_value, rate, fps, n, &seconds, &frames);
            if (key == u'+') {
                if (++frames >= n) {
                    frames = 0;
                    ++seconds;
                }
            } else if (key == u'-') {
                if (--frames < 0) {
                    frames = n - 1;
                    --seconds;
                }
            } else if (key == u'[') {
                ++seconds;
            } else if (key == u']') {
                --seconds;
            } else {
                return;
            }
            const std::int64_t v = JoinSecondsFrames(seconds, frames, rate, fps, n);
            m_value = v < m_min ? m_min : v > m_max ? m_max : v;
            break;
        }
        default:
            break;
    }
}

void CPropSamples::GetValue(VARIANT* out) const {
    vexil_props::PutR8(out, static_cast<double>(m_value));
}

BOOL CPropSamples::SetValue(const VARIANT& value) {
    VARIANT v;
    if (!vexil_props::VariantAs(value, VT_R8, &v) || std::isnan(v.dblVal))
        return FALSE;
    if (v.dblVal < static_cast<double>(m_min) || v.dblVal > static_cast<double>(m_max))
        return FALSE;
    m_value = v.dblVal >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(v.dblVal);
    return TRUE;
}

BOOL CPropSamples::IsValidChar(WCHAR ch) const {
    return IsPositionChar(ch) || ch == u'+';
}

void CPropSamples::FormatRaw(CString& out) const {
    out.Format(u"%lld", m_value);
}

// CPropXTime -----------------------------------------------------------------

namespace {

constexpr double kOneDaySeconds = 86400.0;

CXTime SecondsTime(ITimeConvert* converter, double seconds) {
    CXTime t;
    t.SetConverter(converter);
    t.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
    return t;
}

}  // namespace

CPropXTime::CPropXTime(ITimePropertyHostProvider* provider, const CXTime& value, const CXTime* min,
                       const CXTime* max)
    : CPropNeedsTime(provider),
      m_value(value),
      m_min(min ? *min : SecondsTime(value.GetConverter(), 0.0)),
      m_max(max ? *max : SecondsTime(value.GetConverter(), kOneDaySeconds)),
      m_format(GetPropDisplaySettings().smpteDisplay ? 2 : 0) {
    for (CXTime* bound : {&m_min, &m_max}) {
        bound->SetConverter(value.GetConverter());
        bound->MakeSeconds();
    }
}

CPropXTime::CPropXTime(ITimePropertyHostProvider* provider, std::int64_t value, std::int64_t min,
                       std::int64_t max)
    : CPropNeedsTime(provider), m_format(1) {
    ITimePropertyHost* host = Host();
    ITimeConvert* server = host ? host->GetTimeServer() : nullptr;
    m_value = CXTime(server, value);
    m_min = CXTime(server, min);
    if (max == 0x00007FFFFFFF0000) {
        m_max = SecondsTime(server, kOneDaySeconds);
        m_max.MakeTicks();
    } else {
        m_max = CXTime(server, max);
    }
}

void CPropXTime::SetTimeConverter(ITimeConvert* converter) {
    m_value.SetConverter(converter);
    m_min.SetConverter(converter);
    m_max.SetConverter(converter);
}

ITimePropertyHost* CPropXTime::Bind() const {
    ITimePropertyHost* host = Host();
    if (host) {
        ITimeConvert* server = host->GetTimeServer();
        m_value.SetConverter(server);
        m_min.SetConverter(server);
        m_max.SetConverter(server);
    }
    return host;
}

void CPropXTime::StoreSeconds(double seconds) {
    const double lo = m_min.GetSeconds(), hi = m_max.GetSeconds();
    m_value = SecondsTime(m_value.GetConverter(), seconds < lo ? lo : seconds > hi ? hi : seconds);
}

void CPropXTime::GetValue(VARIANT* out) const {
    Bind();
    if (m_format == 0)
        vexil_props::PutI4(out, m_value.GetTick());
    else if (m_format == 3)
        vexil_props::PutR8(out, m_value.GetSeconds());
}

BOOL CPropXTime::SetValue(const VARIANT& value) {
    if (!Bind())
        return FALSE;
    if (m_format == 0) {
        std::int32_t tick = 0;
        if (!vexil_props::ReadI4(value, &tick))
            return FALSE;
        const std::int64_t fixed = static_cast<std::int64_t>(tick) * 65536;
        if (fixed < m_min.GetTicks64() || fixed > m_max.GetTicks64())
            return FALSE;
        m_value = CXTime(m_value.GetConverter(), tick);
        return TRUE;
    }
    if (m_format == 3) {
        VARIANT v;
        if (!vexil_props::VariantAs(value, VT_R8, &v) || std::isnan(v.dblVal) ||
            v.dblVal < m_min.GetSeconds() || v.dblVal > m_max.GetSeconds())
            return FALSE;
        m_value = SecondsTime(m_value.GetConverter(), v.dblVal);
        return TRUE;
    }
    return FALSE;
}

BOOL CPropXTime::IsValidChar(WCHAR ch) const {
    switch (m_format) {
        case 0:
        case 2: return IsPositionChar(ch);
        case 1: return ch != 0;
        case 3: return IsDigit(ch) || ch == u' ' || ch == u'.';
        default: return FALSE;
    }
}

void CPropXTime::Format(CString& out) const {
    out.Empty();
    if (!Bind())
        return;
    if (m_format == 3) {
        out.Format(u"%4.6lf", m_value.GetSeconds());
        return;
    }
    if (m_format < 0 || m_format > 2)
        return;
    CPropSamples temp(m_provider, m_value.GetSamples(nullptr, 0), 0, INT64_MAX);
    temp.SetDisplayMode(m_format == 0 ? 3 : m_format == 1 ? 2 : 0);
    temp.Format(out);
}

BOOL CPropXTime::Parse(const WCHAR* text) {
    if (!Bind())
        return FALSE;
    ITimeConvert* converter = m_value.GetConverter();
    switch (m_format) {
        case 0: {
            CPropMBT temp(m_provider, m_value.GetTick(), INT_MIN, INT_MAX);
            if (!temp.Parse(text))
                return FALSE;
            const std::int32_t lo = m_min.GetTick(), hi = m_max.GetTick();
            const std::int32_t tick = temp.GetTicks();
            m_value = CXTime(converter, tick < lo ? lo : tick > hi ? hi : tick);
            return TRUE;
        }
        case 1:
        case 2: {
            const std::int64_t current = m_value.GetSamples(nullptr, 0);
            const std::int64_t minSamples = m_min.GetSamples(nullptr, 0);
            if (m_format == 1 && (current < minSamples || current > INT_MAX))
                return FALSE;
            CPropSamples temp(m_provider, current, 0, INT64_MAX);
            temp.SetDisplayMode(m_format == 1 ? 2 : 0);
            if (!temp.Parse(text))
                return FALSE;
            std::int64_t v = temp.Get();
            v = v > INT_MAX ? INT_MAX : v < minSamples ? minSamples : v;
            m_value.SetSamples(v, 0);
            return TRUE;
        }
        case 3: {
            double seconds = 0.0;
            if (!platform::text::scanDouble(Text(text), &seconds) || std::isnan(seconds))
                return FALSE;
            StoreSeconds(seconds);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void CPropXTime::StepByKey(WCHAR key) {
    if (!Bind())
        return;
    ITimeConvert* converter = m_value.GetConverter();
    switch (m_format) {
        case 0: {
            CPropMBT temp(m_provider, CPropMBT::Fixed{}, m_value.GetTicks64(), m_min.GetTicks64(),
                          m_max.GetTicks64());
            temp.StepByKey(key);
            m_value = CXTime(converter, temp.GetFixed());
            break;
        }
        case 1: {
            CPropSamples temp(m_provider, m_value.GetSamples(nullptr, 0),
                              m_min.GetSamples(nullptr, 0), INT_MAX);
            temp.SetDisplayMode(2);
            temp.StepByKey(key);
            m_value.SetSamples(temp.Get(), 0);
            break;
        }
        case 2: {
            CPropHMSF temp(m_provider, m_value.GetTick(), 0, INT_MAX, FALSE);
            temp.StepByKey(key);
            m_value = CXTime(converter, temp.Get());
            break;
        }
        case 3: {
            const double step = key == u'+' ? 0.001 : key == u'-' ? -0.001 : key == u'[' ? -1.0
                                : key == u']' ? 1.0 : 0.0;
            if (step != 0.0)
                StoreSeconds(m_value.GetSeconds() + step);
            break;
        }
        default:
            break;
    }
}

void CPropXTime::FormatRaw(CString& out) const {
    Bind();
    out.Format(u"%d", m_value.GetTick());
}
