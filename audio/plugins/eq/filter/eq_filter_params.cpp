/*
 * Holds the parameter values behind one lock, with a list of timed segments per parameter that
 * moves them. Setters check their input and then change state under m_lock. TrySnapshot tries the
 * same lock without waiting and runs ValueAt for each index, which uses up finished segments and
 * writes their end values back into m_values. Save and Load carry the values alone, so envelopes
 * and captures stay outside the saved state. Lower and Upper give the limits that Info reports and
 * that Set, Load and ValueAt clamp to.
 */
#include "audio/plugins/eq/filter/eq_filter_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "interfaces/media_params.h"
#include "interfaces/mp_curve_type.h"
#include "platform/com/task_mem.h"

namespace {

// Must list the same curves as KnownCurve accepts and Shape computes, since Info reports this set
// for each parameter.
constexpr std::uint32_t kAllCurves = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR |
                                     MP_CAPS_CURVE_SQUARE | MP_CAPS_CURVE_INVSQUARE |
                                     MP_CAPS_CURVE_SINE;

// Gives a position in the frequency table, not Hz: 0.65 becomes about 0.1785, which FrequencyTable
// turns into about 3753 Hz.
constexpr float Pow4(float v) {
    return v * v * v * v;
}

// Band by band: the frequencies the console's view starts from (its frequency control runs
// on a fourth-power curve), the two bands it does not show parked low.
constexpr std::array<float, kEqBandCount> kNeutralFrequency{Pow4(0.24f), Pow4(0.4f), Pow4(0.65f),
                                                            Pow4(0.84f), 0.05f,      0.05f};
// Low shelf, peaking, peaking, high shelf; the two hidden bands peaking.
constexpr std::array<float, kEqBandCount> kNeutralType{1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f};
// Positions in the width table: 0.2 of its 12 steps is 2.4, which reads as a width of 4.8; 0 reads
// as 0.1.
constexpr std::array<float, kEqBandCount> kNeutralWidth{0.2f, 0.2f, 0.2f, 0.2f, 0.0f, 0.0f};

struct GroupText {
    const char16_t* label;
    const char16_t* unit;
};
// Indexed by parameter index / kEqBandCount, so the order must follow the parameter numbering.
// Info replaces %u with the band's digit.
constexpr GroupText kGroupText[] = {
    {u"Band %u On", u""}, {u"Band %u Type", u""},   {u"Band %u Frequency", u"Hz"},
    {u"Band %u Q", u""},  {u"Band %u Gain", u"dB"},
};
// The position is the type's value, so the order must match eq_math::EqFilterType.
constexpr const char16_t* kTypeNames[] = {u"Peak", u"Low Shelf", u"High Shelf", u"Low Pass",
                                          u"High Pass"};

// Cuts the text to 31 characters so that the closing zero still fits in the field.
void CopyText(std::u16string_view text, WCHAR (&to)[32]) {
    const std::size_t n = std::min<std::size_t>(text.size(), 31);
    std::copy_n(text.begin(), n, to);
    to[n] = 0;
}

float Lower(std::uint32_t) {
    return 0.0f;
}
// Types run to 4 and are kept as floats; a value between two types is not rounded here.
float Upper(std::uint32_t index) {
    return index >= kEqTypeParam && index < kEqFrequencyParam ? 4.0f : 1.0f;
}

// Compares for equality, so a combination of curve flags is refused as well as an unknown one.
bool KnownCurve(std::int32_t curve) {
    return curve == MP_CURVE_JUMP || curve == MP_CURVE_LINEAR || curve == MP_CURVE_SQUARE ||
           curve == MP_CURVE_INVSQUARE || curve == MP_CURVE_SINE;
}

// The segment's value at the fraction f (0 ... 1) of its length.
float Shape(const MP_ENVELOPE_SEGMENT& seg, double f) {
    // Linear is the default case and keeps k = f. Halfway from 0.2 to 0.8, linear and sine give
    // 0.5, square 0.35 and inverse square about 0.62.
    double k = f;
    switch (seg.iCurve) {
        case MP_CURVE_JUMP:
            // Holds the start value for the whole segment and takes the end value only at its end.
            k = f < 1.0 ? 0.0 : 1.0;
            break;
        case MP_CURVE_SQUARE:
            k = f * f;
            break;
        case MP_CURVE_INVSQUARE:
            k = std::sqrt(f);
            break;
        case MP_CURVE_SINE:
            k = 0.5 - 0.5 * std::cos(f * 3.14159265358979323846);
            break;
        default:
            break;
    }
    return static_cast<float>(seg.valStart + (seg.valEnd - seg.valStart) * k);
}

HRESULT ReadAll(IStream* stream, void* to, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(to, bytes, &got);
    if (FAILED(hr))
        return hr;
    // A stream may report success with fewer bytes than asked for; that counts as a failure here,
    // so callers need to check only the result.
    return got == bytes ? S_OK : STG_E_READFAULT;
}

}  // namespace

HRESULT EqFilterParams::Info(std::uint32_t index, _MP_PARAMINFO* info) {
    if (!info)
        return E_POINTER;
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    *info = _MP_PARAMINFO{};
    info->mopCaps = kAllCurves;
    info->mpdMinValue = Lower(index);
    info->mpdMaxValue = Upper(index);
    info->mpdNeutralValue = Neutrals()[index];
    // The trim must leave before the group arithmetic: 30 / 6 is 5, one past the end of
    // kGroupText.
    if (index == kEqTrimParam) {
        info->mpType = MPT_FLOAT;
        CopyText(u"Output Trim", info->szLabel);
        CopyText(u"dB", info->szUnitText);
        return S_OK;
    }
    // Index 14, for example, is group 2 and band 2, which gives the label "Band 3 Frequency".
    const std::uint32_t group = index / kEqBandCount;
    const std::uint32_t band = index % kEqBandCount;
    info->mpType = group == 0 ? MPT_BOOL : group == 1 ? MPT_ENUM : MPT_FLOAT;
    std::u16string label(kGroupText[group].label);
    // Writes a single digit counted from 1, which works for up to nine bands.
    label.replace(label.find(u"%u"), 2, 1, static_cast<char16_t>(u'1' + band));
    CopyText(label, info->szLabel);
    CopyText(kGroupText[group].unit, info->szUnitText);
    return S_OK;
}

EqParamValues EqFilterParams::Neutrals() {
    EqParamValues v{};
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        v[kEqSwitchParam + b] = 0.0f;
        v[kEqTypeParam + b] = kNeutralType[b];
        v[kEqFrequencyParam + b] = kNeutralFrequency[b];
        v[kEqWidthParam + b] = kNeutralWidth[b];
        // The middle of the gain table, 0 dB; the trim below uses the same position.
        v[kEqGainParam + b] = 0.5f;
    }
    v[kEqTrimParam] = 0.5f;
    return v;
}

EqFilterParams::EqFilterParams() : m_values(Neutrals()) {}

HRESULT EqFilterParams::Get(std::uint32_t index, float* value) {
    if (!value)
        return E_POINTER;
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    *value = m_values[index];
    return S_OK;
}

HRESULT EqFilterParams::Set(std::uint32_t index, float value) {
    // NaN has to be refused here because std::clamp would let it through; an infinity simply ends
    // up at a limit.
    if (index >= kEqParamCount || std::isnan(value))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    // Changes only the base value. A segment running at the snapshot time still overrides it
    // unless the parameter is captured.
    m_values[index] = std::clamp(value, Lower(index), Upper(index));
    m_dirty = true;
    return S_OK;
}

HRESULT EqFilterParams::AddEnvelope(std::uint32_t index, std::uint32_t count,
                                    const MP_ENVELOPE_SEGMENT* segments) {
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    if (count && !segments)
        return E_POINTER;
    // The whole batch is checked before the list is touched, so one bad segment leaves the
    // envelope as it was.
    for (std::uint32_t i = 0; i < count; ++i) {
        const MP_ENVELOPE_SEGMENT& seg = segments[i];
        if (seg.rtEnd < seg.rtStart || !KnownCurve(seg.iCurve) || std::isnan(seg.valStart) ||
            std::isnan(seg.valEnd))
            return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    auto& list = m_envelopes[index];
    list.insert(list.end(), segments, segments + count);
    // ValueAt reads from the front and relies on start order. The stable sort keeps segments with
    // equal starts in the order they were added.
    std::stable_sort(list.begin(), list.end(),
                     [](const MP_ENVELOPE_SEGMENT& a, const MP_ENVELOPE_SEGMENT& b) {
                         return a.rtStart < b.rtStart;
                     });
    return S_OK;
}

HRESULT EqFilterParams::Flush(std::uint32_t index, std::int64_t start, std::int64_t end) {
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    // Both ends count as overlap: a segment 100 ... 200 goes when start is 200. Segments are
    // removed whole, not trimmed, and the parameter keeps its current value.
    std::erase_if(m_envelopes[index], [&](const MP_ENVELOPE_SEGMENT& seg) {
        return seg.rtStart <= end && seg.rtEnd >= start;
    });
    return S_OK;
}

HRESULT EqFilterParams::BeginCapture(std::uint32_t index) {
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    // Segments are not used up during a capture. Those that end meanwhile are spent at the first
    // snapshot after EndCapture, and their end values then replace the set value.
    m_captured[index] = true;
    return S_OK;
}

HRESULT EqFilterParams::EndCapture(std::uint32_t index) {
    if (index >= kEqParamCount)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    m_captured[index] = false;
    return S_OK;
}

// The caller must hold m_lock, as this changes m_values and the list. Times should not run
// backwards, because spent segments are gone. With one linear segment 0 ... 1000 from 0.2 to 0.8,
// time 250 gives 0.35, and time 1000 removes the segment and leaves 0.8 as the value.
float EqFilterParams::ValueAt(std::uint32_t index, std::int64_t time) {
    auto& list = m_envelopes[index];
    if (m_captured[index] || list.empty())
        return m_values[index];
    // Spent segments hand their end value on and go.
    std::size_t spent = 0;
    while (spent < list.size() && list[spent].rtEnd <= time) {
        m_values[index] = std::clamp(list[spent].valEnd, Lower(index), Upper(index));
        ++spent;
    }
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(spent));
    // Before the next segment starts, the last value stands.
    if (list.empty() || list.front().rtStart > time)
        return m_values[index];
    const MP_ENVELOPE_SEGMENT& seg = list.front();
    const double length = static_cast<double>(seg.rtEnd - seg.rtStart);
    const double f =
        length > 0.0 ? std::min(1.0, static_cast<double>(time - seg.rtStart) / length) : 1.0;
    return std::clamp(Shape(seg, f), Lower(index), Upper(index));
}

bool EqFilterParams::TrySnapshot(std::int64_t time, EqParamValues* out) {
    // Fails whenever another thread has the lock, readers such as Get and Save included. One hold
    // covers the loop, so the values form a consistent set.
    std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
    if (!hold.owns_lock())
        return false;
    for (std::uint32_t i = 0; i < kEqParamCount; ++i)
        (*out)[i] = ValueAt(i, time);
    return true;
}

HRESULT EqFilterParams::Save(IStream* stream) {
    if (!stream)
        return E_POINTER;
    unsigned char bytes[kEqStateBytes];
    const std::uint32_t head[2] = {kEqStateVersion, kEqParamCount};
    std::memcpy(bytes, head, sizeof head);
    {
        // The lock covers only the copy; the stream write comes after it, so a slow stream does
        // not make snapshots fail.
        std::lock_guard<std::mutex> hold(m_lock);
        std::memcpy(bytes + sizeof head, m_values.data(), sizeof(float) * kEqParamCount);
    }
    ULONG wrote = 0;
    const HRESULT hr = stream->Write(bytes, kEqStateBytes, &wrote);
    if (FAILED(hr))
        return hr;
    return wrote == kEqStateBytes ? S_OK : STG_E_WRITEFAULT;
}

HRESULT EqFilterParams::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    std::uint32_t head[2] = {};
    HRESULT hr = ReadAll(stream, head, sizeof head);
    if (FAILED(hr))
        return hr;
    if (head[0] != kEqStateVersion || head[1] != kEqParamCount)
        return E_INVALIDARG;
    // Read and checked in a local copy, so a failure at any point leaves the current values and
    // the dirty flag alone.
    EqParamValues values{};
    if (FAILED(hr = ReadAll(stream, values.data(), sizeof(float) * kEqParamCount)))
        return hr;
    for (std::uint32_t i = 0; i < kEqParamCount; ++i) {
        if (std::isnan(values[i]))
            return E_INVALIDARG;
        // Out-of-range values are limited rather than refused: a stored type of 7 becomes 4.
        values[i] = std::clamp(values[i], Lower(i), Upper(i));
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_values = values;
    m_dirty = false;
    return S_OK;
}

HRESULT EqFilterParams::Text(std::uint32_t index, WCHAR** text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    _MP_PARAMINFO info{};
    if (HRESULT hr = Info(index, &info); FAILED(hr))
        return hr;
    // Label, unit and, for the types, one name per value, each ending in a zero.
    std::u16string all(info.szLabel);
    // The zeros are part of the string's size, so the allocation below covers them. The trim gives
    // "Output Trim", zero, "dB", zero: 15 characters. An empty unit still adds its zero.
    all.push_back(0);
    all.append(info.szUnitText);
    all.push_back(0);
    if (info.mpType == MPT_ENUM) {
        for (const char16_t* name : kTypeNames) {
            all.append(name);
            all.push_back(0);
        }
    }
    auto* out = static_cast<WCHAR*>(CoTaskMemAlloc(all.size() * sizeof(WCHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    std::copy(all.begin(), all.end(), out);
    *text = out;
    return S_OK;
}

// Set raises the flag; Load and ClearDirty lower it. Save leaves it as it is, so a caller that
// saves has to call ClearDirty itself.
bool EqFilterParams::IsDirty() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dirty;
}

void EqFilterParams::ClearDirty() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_dirty = false;
}
