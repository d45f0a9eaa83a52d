/*
 * Presents an equalizer plug-in as a fixed set of view parameters, each with its own automation
 * connection. An edit goes to the parameter's connection group; the connections have this proxy as
 * their target, and SetParam maps the value into the plug-in's range and writes it to all plug-in
 * numbers behind the parameter. Changes made in the plug-in come back through the OnParams
 * callbacks, are mapped the other way and passed to the group. Connections and plug-in may arrive
 * in either order: whichever comes second triggers PushConnectionValues, except for adapter
 * filters. Until a plug-in is attached, values are read from the groups. The capture,
 * hidden-change and client flags are guarded by m_flagsLock.
 */
#include "audio/plugins/eq/eq_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "audio/data/last_audio_error.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/params/fx_aud_param_connection.h"
#include "interfaces/audio_document.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_adapter.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"
#include "platform/system/cstring.h"
#include "resources/string_table.h"

namespace {

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;
using EQParam = CEqProxyData::EQParam;

constexpr GUID kEqConnectionType = platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
constexpr GUID kEqCategory = platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");
// The same value as kPlugInParameterType in plugin_envelopes.h, so the parameter type alone does
// not tell an equalizer connection from a plug-in one.
constexpr GUID kEqParameterType = platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");

constexpr std::uint32_t kSwitchOnText = 27518;
constexpr std::uint32_t kSwitchOffText = 27519;
constexpr std::int32_t kBandCount = 4;
// Used for the response curve while no plug-in is attached or the plug-in reports a rate of 0.
constexpr float kDefaultCurveRate = 44100.0f;

// The view layout is index = kind * 4 + band: 0-3 gains, 4-7 frequencies, 8-11 widths, 12-15
// types, 16-19 switches. Index 13 is thus the type of band 1. Other methods rely on this through
// the literal offsets 4, 8, 12 and 16, so the order here cannot change alone.
enum ParamKind : std::int32_t { kGain = 0, kFrequency, kWidth, kType, kSwitch };

// Curve 1 is the fourth power, curve 2 the fourth root, anything else a straight line. With curve
// 1, 0.5 becomes 0.0625. The root limits its input to 0 and above, because pow of a negative base
// with a fractional exponent gives NaN.
float Forward(std::uint32_t curve, float t) {
    switch (curve) {
    case 1:
        return t * t * t * t;
    case 2:
        return std::pow(std::max(t, 0.0f), 0.25f);
    default:
        return t;
    }
}

// Undoes Forward by swapping its two cases: with curve 1, 0.0625 goes back to 0.5. The two must
// change together, or a value written to the plug-in no longer reads back as itself.
float Inverse(std::uint32_t curve, float t) {
    switch (curve) {
    case 1:
        return std::pow(std::max(t, 0.0f), 0.25f);
    case 2:
        return t * t * t * t;
    default:
        return t;
    }
}

// (x - lo) / (hi - lo), 0 when the range is empty.
float Fraction(float x, float lo, float hi) {
    return hi != lo ? (x - lo) / (hi - lo) : 0.0f;
}

float Clamp01(float t) {
    return t >= 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
}

// Copies text into a caller's buffer of `capacity` characters, always terminated.
void CopyTerminated(const std::u16string& text, WCHAR* buffer, std::int32_t capacity) {
    // With no room even for the terminator nothing is written, and capacity - 1 is kept from going
    // negative and wrapping to a huge size.
    if (capacity <= 0)
        return;
    // One place is kept for the terminator: a capacity of 4 and a text of 8 characters copy 3 and
    // end at buffer[3].
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

std::u16string StringText(std::uint32_t id) {
    // An id the table does not have gives an empty text, not a failure.
    const std::u16string* text = resources::strings().find(id);
    return text ? *text : std::u16string();
}

// The entry of a band's type list at position (count - 1) * v + 0.5, the position kept inside
// the list whatever v was read back.
std::int32_t TypeAtPosition(const std::vector<std::int32_t>& list, double v) {
    // With three entries, v = 0.5 gives 2 * 0.5 + 0.5 = 1.5, so entry 1; v = 1.3 gives 3.1 and is
    // pulled back to entry 2. The list must not be empty, as last would be -1 and the clamp range
    // reversed; both callers test for that first.
    const auto last = static_cast<std::int32_t>(list.size()) - 1;
    auto position = static_cast<std::int32_t>(last * v + 0.5);
    position = std::clamp(position, 0, last);
    return list[static_cast<std::size_t>(position)];
}

// Calls `call` with every plug-in number of a view parameter in ascending order; the first
// failure ends the walk.
template <class Call>
HRESULT ForEachNumber(const EQParam& param, Call call) {
    // Numbers handled before a failure keep their new state, so a failed call can leave a
    // parameter's plug-in numbers unequal. A parameter without numbers succeeds without a call.
    for (std::uint32_t number : param.numbers) {
        const HRESULT hr = call(number);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

}  // namespace

// The layout comes from GetDefault and is shared between proxies, so what AttachEq writes into it
// is seen by the others.
CEqProxy::CEqProxy(IFxChain* chain, const GUID& chainId, std::int32_t chainIndex)
    : m_pLayout(CEqProxyData::GetDefault()), m_pChain(chain), m_chainIndex(chainIndex), m_chainId(chainId) {}

// Drops the plug-in's side only. Connections have to be gone already, which is why proxies are
// deleted through Destroy.
CEqProxy::~CEqProxy() {
    DropPlugInFaces();
}

HRESULT CEqProxy::Create(CEqProxy** out, IFxChain* chain, const GUID& chainId,
                         std::int32_t chainIndex, BOOL withConnections) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!chain)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) CEqProxy(chain, chainId, chainIndex);
    if (!made)
        return E_OUTOFMEMORY;
    if (withConnections) {
        // A failure part way leaves some connections made; Destroy releases those, and the
        // caller's pointer stays null.
        const HRESULT hr = made->CreateConnections();
        if (FAILED(hr)) {
            Destroy(made);
            return hr;
        }
    }
    *out = made;
    return S_OK;
}

HRESULT CEqProxy::Destroy(CEqProxy* proxy) {
    if (!proxy)
        return E_POINTER;
    // Before the delete, because the connections hold this proxy as their target and must be cut
    // loose while it still exists.
    const HRESULT hr = proxy->ReleaseConnections();
    delete proxy;
    return hr;
}

void CEqProxy::DropPlugInFaces() {
    // The filter may outlive its instance through these references: it must no longer call
    // back into a proxy that is going away.
    if (m_pEqParams) {
        ComPtr<IMediaParamsSetUICallback> set;
        if (SUCCEEDED(m_pEqParams->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                                  ppvArg(set.GetAddressOf()))) &&
            set)
            set->SetUICallback(nullptr);
    }
    // Runs after the callback is cleared, since that needs m_pEqParams. The pointers are nulled so
    // that a second call, as from AttachEq and later the destructor, does not release them twice.
    for (IUnknown** face : {reinterpret_cast<IUnknown**>(&m_pEqParams),
                            reinterpret_cast<IUnknown**>(&m_pEqParamInfo),
                            reinterpret_cast<IUnknown**>(&m_pEqCapture)}) {
        if (*face)
            (*face)->Release();
        *face = nullptr;
    }
}

// --- IUnknown ---------------------------------------------------------------------------------

HRESULT CEqProxy::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* face = nullptr;
    // IUnknown and the callback interface share one base pointer, so a request for IUnknown gives
    // the same address each time, as COM identity requires.
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMediaParamsUICallback>())
        face = static_cast<IMediaParamsUICallback*>(this);
    else if (riid == uuidof<IMediaParamInfo>())
        face = static_cast<IMediaParamInfo*>(this);
    else if (riid == uuidof<IMediaParamsCapture>())
        face = static_cast<IMediaParamsCapture*>(this);
    else if (riid == uuidof<IMediaParamValueMap>())
        face = static_cast<IMediaParamValueMap*>(this);
    if (!face)
        return E_NOINTERFACE;
    face->AddRef();
    *out = face;
    return S_OK;
}

ULONG CEqProxy::AddRef() {
    return ++m_refs;
}

ULONG CEqProxy::Release() {
    // The chain destroys the proxy; the count only counts.
    return m_refs ? --m_refs : 0;
}

// --- mapping ----------------------------------------------------------------------------------

HRESULT CEqProxy::TypeRecordOf(const EQParam& param, const CEqProxyData::TypeRecord** out) {
    // Band -1 marks a parameter whose range does not depend on a filter type; its first record
    // serves for it.
    if (param.band == -1) {
        *out = &param.typeRecords[0];
        return S_OK;
    }
    // The band's current type selects the sub-range, so the same view value can map to different
    // plug-in values once the type changes. The clamp keeps the index within the five records.
    std::int32_t type = 0;
    const HRESULT hr = GetBandFilterType(param.band, &type);
    if (FAILED(hr))
        return hr;
    *out = &param.typeRecords[static_cast<std::size_t>(std::clamp(type, 0, 4))];
    return S_OK;
}

HRESULT CEqProxy::MapToEq(float value, const EQParam& param, float* out) {
    if (!out)
        return E_POINTER;
    // A value out of range is refused, not clamped; SetParam and AddEnvelope pass this failure on
    // to their callers.
    if (value < param.viewInfo.mpdMinValue || value > param.viewInfo.mpdMaxValue)
        return E_INVALIDARG;
    const CEqProxyData::TypeRecord* record = nullptr;
    const HRESULT hr = TypeRecordOf(param, &record);
    if (FAILED(hr))
        return hr;
    // The curve comes first, then the type's sub-range, then the plug-in's range. With a plug-in
    // range of -15 to 15, a sub-range of 0.5 to 1 and a straight curve, 0.75 becomes 0.5 + 0.5 *
    // 0.75 = 0.875 and then 30 * 0.875 - 15 = 11.25.
    const float eqMin = param.eqInfo.mpdMinValue;
    const float eqMax = param.eqInfo.mpdMaxValue;
    *out = (eqMax - eqMin) * (record->lo + (record->hi - record->lo) * Forward(param.curve, value)) + eqMin;
    return S_OK;
}

HRESULT CEqProxy::MapFromEq(float value, const EQParam& param, float* out) {
    if (!out)
        return E_POINTER;
    // Takes the steps of MapToEq backwards: 11.25 in a range of -15 to 15 is 0.875, and within a
    // sub-range of 0.5 to 1 that is 0.75.
    float t = Fraction(value, param.eqInfo.mpdMinValue, param.eqInfo.mpdMaxValue);
    if (param.band != -1) {
        const CEqProxyData::TypeRecord* record = nullptr;
        const HRESULT hr = TypeRecordOf(param, &record);
        if (FAILED(hr))
            return hr;
        // A plug-in value outside the sub-range of the current type is pinned to the nearer end.
        // Parameters with band -1 skip both the sub-range and the clamp.
        t = Clamp01(Fraction(t, record->lo, record->hi));
    }
    *out = Inverse(param.curve, t);
    return S_OK;
}

// Takes a value already in plug-in units. Callers check m_pEqParams first, as it is used here
// without a test.
HRESULT CEqProxy::SetOnPlugIn(const EQParam& param, float mapped) {
    return ForEachNumber(param, [&](std::uint32_t number) { return m_pEqParams->SetParam(number, mapped); });
}

// The group comes back with a reference that the caller must release. Null covers an index past
// the end, an empty slot and a connection that gives no group, so callers need a single test.
IParamConnectionGroup* CEqProxy::GroupOf(std::uint32_t index) {
    if (index >= m_connections.size() || !m_connections[index])
        return nullptr;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(m_connections[index]->GetConnectionGroup(&group)))
        return nullptr;
    return group;
}

// --- IMediaParams -----------------------------------------------------------------------------

HRESULT CEqProxy::GetParam(std::uint32_t index, float* value) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    // The value returned is in the plug-in's own units, not view units; GetParamValue and
    // GetBandFilterType convert it themselves. The lowest number speaks for the whole parameter,
    // since writes go to all of its numbers.
    const EQParam& param = m_pLayout->m_params[index];
    if (!m_pEqParams || param.numbers.empty())
        return E_FAIL;
    return m_pEqParams->GetParam(*param.numbers.begin(), value);
}

HRESULT CEqProxy::SetParam(std::uint32_t index, float value) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    // Not an error: connections may drive the proxy before a plug-in is attached. The group keeps
    // the value, and PushConnectionValues can send it on later.
    if (!m_pEqParams)
        return S_FALSE;
    const EQParam& param = m_pLayout->m_params[index];
    // MapToEq works on a 0 to 1 position, so the value is first made a fraction of the view range.
    const float v = Fraction(value, param.viewInfo.mpdMinValue, param.viewInfo.mpdMaxValue);
    float mapped = 0.0f;
    const HRESULT hr = MapToEq(v, param, &mapped);
    if (FAILED(hr))
        return hr;
    return SetOnPlugIn(param, mapped);
}

HRESULT CEqProxy::AddEnvelope(std::uint32_t index, std::uint32_t count,
                              MP_ENVELOPE_SEGMENT* segments) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!m_pEqParams)
        return S_FALSE;
    if (count && !segments)
        return E_POINTER;
    const EQParam& param = m_pLayout->m_params[index];
    const float lo = param.viewInfo.mpdMinValue;
    const float hi = param.viewInfo.mpdMaxValue;
    // The segments are converted in place, so afterwards the caller's array holds plug-in values
    // and must not be passed in again. On a failure the segments before the failing one stay
    // converted. All plug-in numbers then receive the same converted array.
    for (std::uint32_t i = 0; i < count; ++i) {
        HRESULT hr = MapToEq(Fraction(segments[i].valStart, lo, hi), param, &segments[i].valStart);
        if (SUCCEEDED(hr))
            hr = MapToEq(Fraction(segments[i].valEnd, lo, hi), param, &segments[i].valEnd);
        if (FAILED(hr))
            return hr;
    }
    return ForEachNumber(param, [&](std::uint32_t number) { return m_pEqParams->AddEnvelope(number, count, segments); });
}

HRESULT CEqProxy::FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!m_pEqParams)
        return S_FALSE;
    return ForEachNumber(m_pLayout->m_params[index],
                         [&](std::uint32_t number) { return m_pEqParams->FlushEnvelope(number, start, end); });
}

HRESULT CEqProxy::SetTimeFormat(GUID format, std::int64_t timeData) {
    // Setting the format without a plug-in is quietly skipped with S_FALSE, while the format
    // queries below fail, as they have no answer to give.
    return m_pEqParams ? m_pEqParams->SetTimeFormat(format, timeData) : S_FALSE;
}

// --- IMediaParamInfo --------------------------------------------------------------------------

HRESULT CEqProxy::GetParamCount(std::uint32_t* count) {
    if (!count)
        return E_POINTER;
    *count = ViewCount();
    return S_OK;
}

HRESULT CEqProxy::GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) {
    if (!info)
        return E_POINTER;
    if (index >= ViewCount())
        return E_INVALIDARG;
    *info = m_pLayout->m_params[index].viewInfo;
    return S_OK;
}

HRESULT CEqProxy::GetParamText(std::uint32_t index, WCHAR** text) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    // Only the four type parameters have a list of names. The others answer S_FALSE before the
    // text pointer is looked at.
    if (index < 12 || index > 15)
        return S_FALSE;
    if (!text)
        return E_POINTER;
    const EQParam& param = m_pLayout->m_params[index];
    std::vector<std::int32_t> types;
    HRESULT hr = GetBandFilterTypes(static_cast<std::int32_t>(index - 12), &types);
    if (FAILED(hr))
        return hr;
    // Label, unit, one name per allowed type, each terminated, then one more terminator.
    std::u16string block;
    // With | for a terminator, a label Type, an empty unit and the names A and B give Type||A|B||.
    block.append(param.viewInfo.szLabel).push_back(0);
    block.append(param.viewInfo.szUnitText).push_back(0);
    for (std::int32_t type : types) {
        if (type >= 0 && type < 5 && m_pLayout->m_typeNames[type])
            block.append(m_pLayout->m_typeNames[type]);
        block.push_back(0);
    }
    block.push_back(0);
    // COM task memory, because the text is handed over: the caller frees it with CoTaskMemFree.
    auto* memory = static_cast<WCHAR*>(CoTaskMemAlloc(block.size() * sizeof(WCHAR)));
    if (!memory)
        return E_OUTOFMEMORY;
    std::copy(block.begin(), block.end(), memory);
    *text = memory;
    return S_OK;
}

HRESULT CEqProxy::GetNumTimeFormats(std::uint32_t* count) {
    return m_pEqParamInfo ? m_pEqParamInfo->GetNumTimeFormats(count) : E_FAIL;
}

HRESULT CEqProxy::GetSupportedTimeFormat(std::uint32_t index, GUID* format) {
    return m_pEqParamInfo ? m_pEqParamInfo->GetSupportedTimeFormat(index, format) : E_FAIL;
}

HRESULT CEqProxy::GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) {
    return m_pEqParamInfo ? m_pEqParamInfo->GetCurrentTimeFormat(format, timeData) : E_FAIL;
}

// --- IMediaParamsCapture ----------------------------------------------------------------------

HRESULT CEqProxy::BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    // AttachEq accepts a filter without the capture interface, so this can be null even with a
    // plug-in attached.
    if (!m_pEqCapture)
        return S_FALSE;
    return ForEachNumber(m_pLayout->m_params[index], [&](std::uint32_t number) {
        return m_pEqCapture->BeginCapture(number, refTime, flags);
    });
}

HRESULT CEqProxy::EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!m_pEqCapture)
        return S_FALSE;
    return ForEachNumber(m_pLayout->m_params[index], [&](std::uint32_t number) {
        return m_pEqCapture->EndCapture(number, refTime, flags);
    });
}

// --- IMediaParamValueMap ----------------------------------------------------------------------

HRESULT CEqProxy::MapToDisplayValue(std::uint32_t index, float value, float* display) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!display)
        return E_POINTER;
    const EQParam& param = m_pLayout->m_params[index];
    if (param.displayTable.empty())
        return E_UNEXPECTED;
    // The sub-range is that of the band's current type, so a display value holds only until the
    // type changes.
    const CEqProxyData::TypeRecord* record = nullptr;
    const HRESULT hr = TypeRecordOf(param, &record);
    if (FAILED(hr))
        return hr;
    // The sub-range comes before the curve here, unlike the plug-in mapping.
    const float t = Forward(param.curve, record->lo + (record->hi - record->lo) * value);
    *display = eq_math::TableValue(param.displayTable, t);
    return S_OK;
}

HRESULT CEqProxy::MapFromDisplayValue(std::uint32_t index, float display, float* value) {
    if (index >= ViewCount())
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    const EQParam& param = m_pLayout->m_params[index];
    const std::vector<float>& table = param.displayTable;
    if (table.empty())
        return E_UNEXPECTED;
    const CEqProxyData::TypeRecord* record = nullptr;
    const HRESULT hr = TypeRecordOf(param, &record);
    if (FAILED(hr))
        return hr;
    const std::size_t n = table.size() - 1;
    // The ends are answered directly, which leaves the search a value strictly between two
    // entries. A table of one entry is settled here as well, so n is at least 1 in the division
    // below. The table has to ascend.
    if (display <= table.front()) {
        *value = 0.0f;
        return S_OK;
    }
    if (display >= table.back()) {
        *value = 1.0f;
        return S_OK;
    }
    // The entry k with table[k] <= display < table[k + 1], by halving the span.
    std::size_t low = 0;
    std::size_t high = n;
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (table[mid] <= display)
            low = mid;
        else
            high = mid;
    }
    // With the table 0, 10, 30 and a display value of 20, low is 1 and within is 0.5, so the
    // position is 1.5 / 2 = 0.75. A straight curve and a sub-range of 0.5 to 1 turn that into 0.5.
    const float span = table[low + 1] - table[low];
    const float within = span != 0.0f ? (display - table[low]) / span : 0.0f;
    const float t = Inverse(param.curve, (static_cast<float>(low) + within) / static_cast<float>(n));
    *value = Clamp01(Fraction(t, record->lo, record->hi));
    return S_OK;
}

// --- IMediaParamsUICallback -------------------------------------------------------------------

HRESULT CEqProxy::FindParamIndex(std::uint32_t number, std::uint32_t* index) {
    if (!index)
        return E_POINTER;
    // S_FALSE means that no view parameter covers the plug-in number, and index is left as it was.
    // Callers therefore compare with S_OK instead of testing for failure.
    const auto found = m_pLayout->m_numberMap.find(number);
    if (found == m_pLayout->m_numberMap.end())
        return S_FALSE;
    *index = found->second;
    return S_OK;
}

HRESULT CEqProxy::OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* numbers) {
    if (count && !numbers)
        return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        const bool covered = FindParamIndex(numbers[i], &index) == S_OK;
        IParamConnectionGroup* group = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_flagsLock);
            // Tested before coverage, and an uncovered number leaves index at 0, so without
            // connections the call fails whichever number comes first.
            if (index >= m_captured.size())
                return E_FAIL;
            if (!covered || m_captured[index])
                continue;
            // Several plug-in numbers can belong to one view parameter. The flag lets the first of
            // them punch in and makes the others pass, so one gesture gives one punch.
            m_captured[index] = true;
        }
        // Outside the lock on purpose: std::mutex is not recursive, and a callback from the group
        // into a method that takes m_flagsLock would deadlock.
        group = GroupOf(index);
        if (group) {
            group->PunchIn(m_connections[index], 0, PUNCH_NOW);
            group->Release();
        }
    }
    return S_OK;
}

HRESULT CEqProxy::OnParamsChanged(std::uint32_t count, const std::uint32_t* numbers,
                                  const float* values) {
    if (m_connections.empty())
        return E_FAIL;
    if (count && (!numbers || !values))
        return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        if (FindParamIndex(numbers[i], &index) != S_OK) {
            std::lock_guard<std::mutex> hold(m_flagsLock);
            // The number belongs to no view parameter, so there is no connection to tell. The
            // change is remembered for HasHiddenChanges, and known clients are marked so that
            // their next CheckClientDirty reports it.
            m_hiddenChanged = 1;
            for (auto& client : m_clientDirty)
                client.second = 1;
            continue;
        }
        if (index >= m_connections.size() || !m_connections[index])
            return E_FAIL;
        float view = 0.0f;
        // The callback delivers plug-in units, while the group works in view units.
        const HRESULT hr = MapFromEq(values[i], m_pLayout->m_params[index], &view);
        if (FAILED(hr))
            return hr;
        IParamConnectionGroup* group = GroupOf(index);
        if (!group)
            continue;
        // Starts as 1 so that a failed query holds the value back; only a definite 0 lets it
        // through to the group.
        std::int32_t offsetMode = 1;
        if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode == 0)
            group->Notify(m_connections[index], view, FALSE);
        group->Release();
    }
    return S_OK;
}

HRESULT CEqProxy::OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* numbers) {
    if (count && !numbers)
        return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        // Uncovered numbers were not punched in either, so there is nothing to end.
        if (FindParamIndex(numbers[i], &index) != S_OK)
            continue;
        {
            std::lock_guard<std::mutex> hold(m_flagsLock);
            // The counterpart of the flag in OnParamsCaptureBegin: the first number of a parameter
            // punches out, while further ones, or an end without a begin, do nothing.
            if (index >= m_captured.size() || !m_captured[index])
                continue;
            m_captured[index] = false;
        }
        if (IParamConnectionGroup* group = GroupOf(index)) {
            group->PunchOut(m_connections[index], 0, PUNCH_NOW);
            group->Release();
        }
    }
    return S_OK;
}

// --- IEqProxy ---------------------------------------------------------------------------------

void CEqProxy::MarkAllClientsDirty() {
    // The caller must hold m_flagsLock; taking it here as well would deadlock.
    for (auto& client : m_clientDirty)
        client.second = 1;
}

HRESULT CEqProxy::HasHiddenChanges() {
    std::lock_guard<std::mutex> hold(m_flagsLock);
    return m_hiddenChanged ? S_OK : S_FALSE;
}

HRESULT CEqProxy::ResetHiddenParams() {
    {
        // Held just for the test. The writes below run unlocked, because the plug-in may answer
        // them with OnParamsChanged, which takes the same lock.
        std::lock_guard<std::mutex> hold(m_flagsLock);
        if (!m_hiddenChanged)
            return S_FALSE;
    }
    if (!m_pEqParams)
        return E_UNEXPECTED;
    for (const auto& [number, value] : m_pLayout->m_resetList) {
        const HRESULT hr = m_pEqParams->SetParam(number, value);
        if (FAILED(hr))
            return hr;
    }
    // The flag is cleared after the writes, so a change notice that arrives during them does not
    // leave it set. A failed write returns earlier and keeps the flag, and the reset can be tried
    // again.
    std::lock_guard<std::mutex> hold(m_flagsLock);
    MarkAllClientsDirty();
    m_hiddenChanged = 0;
    return S_OK;
}

HRESULT CEqProxy::SetBandFilterType(std::int32_t band, std::int32_t type) {
    if (band < 0 || band >= kBandCount)
        return E_INVALIDARG;
    const std::vector<std::int32_t>& list = m_pLayout->m_bandTypes[static_cast<std::size_t>(band)];
    const auto found = std::find(list.begin(), list.end(), type);
    if (found == list.end())
        return E_INVALIDARG;
    // The type is stored as its place in the band's list, from 0 to 1. The third of four types
    // gives 2 / 3, which TypeAtPosition turns back into 3 * 0.667 + 0.5 = 2.5, entry 2. A
    // single-entry list gives 0 instead of dividing by zero.
    const double v = list.size() > 1 ? static_cast<double>(found - list.begin()) / static_cast<double>(list.size() - 1) : 0.0;
    const auto index = static_cast<std::uint32_t>(12 + band);
    if (index >= ViewCount())
        return E_UNEXPECTED;
    const EQParam& param = m_pLayout->m_params[index];
    // The plug-in comes first: if it refuses the value, the automation is not touched. Without a
    // plug-in only the group learns the new type.
    if (m_pEqParams) {
        float mapped = 0.0f;
        HRESULT hr = MapToEq(static_cast<float>(v), param, &mapped);
        if (SUCCEEDED(hr))
            hr = SetOnPlugIn(param, mapped);
        if (FAILED(hr))
            return hr;
    }
    // Recorded as a touch edit: a punch around the new value.
    if (IParamConnectionGroup* group = GroupOf(index)) {
        // The slot is known to be filled, because GroupOf returned a group for it.
        IParamConnection* connection = m_connections[index];
        group->PunchIn(connection, 0, PUNCH_NOW);
        group->Notify(connection, v, FALSE);
        group->PunchOut(connection, 0, PUNCH_NOW);
        group->Release();
    }
    return S_OK;
}

HRESULT CEqProxy::GetBandFilterType(std::int32_t band, std::int32_t* type) {
    if (!type)
        return E_POINTER;
    if (band < 0 || band >= kBandCount)
        return E_INVALIDARG;
    const auto index = static_cast<std::uint32_t>(12 + band);
    if (index >= ViewCount())
        return E_UNEXPECTED;
    const EQParam& param = m_pLayout->m_params[index];
    // Guards the assumption that index 12 + band really is this band's parameter in the layout.
    if (param.band != band)
        return E_UNEXPECTED;
    double v = 0.0;
    if (m_pEqParams) {
        float x = 0.0f;
        const HRESULT hr = GetParam(index, &x);
        if (FAILED(hr))
            return hr;
        // A plain fraction instead of MapFromEq: for a parameter with a band, that would ask
        // TypeRecordOf for the sub-range, which calls this method again without end.
        v = Fraction(x, param.eqInfo.mpdMinValue, param.eqInfo.mpdMaxValue);
    } else {
        IParamConnectionGroup* group = GroupOf(index);
        if (!group)
            return E_FAIL;
        // The group's value is already a position from 0 to 1, so it needs no conversion.
        const HRESULT hr = group->GetCurrentValue(&v);
        group->Release();
        if (FAILED(hr))
            return hr;
    }
    const std::vector<std::int32_t>& list = m_pLayout->m_bandTypes[static_cast<std::size_t>(band)];
    if (list.empty())
        return E_UNEXPECTED;
    *type = TypeAtPosition(list, v);
    return S_OK;
}

HRESULT CEqProxy::GetBandFilterTypes(std::int32_t band, std::vector<std::int32_t>* types) {
    if (!types)
        return E_POINTER;
    if (band < 0 || band >= kBandCount)
        return E_INVALIDARG;
    *types = m_pLayout->m_bandTypes[static_cast<std::size_t>(band)];
    return S_OK;
}

HRESULT CEqProxy::IsParamUsedByFilterType(std::int32_t type, std::int32_t index) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= ViewCount() || type < 0 || type >= 5)
        return E_INVALIDARG;
    // The record's flag tells whether a filter of this type makes use of the parameter, for
    // instance whether a gain matters to it.
    return m_pLayout->m_params[static_cast<std::size_t>(index)].typeRecords[static_cast<std::size_t>(type)].used
               ? S_OK
               : S_FALSE;
}

HRESULT CEqProxy::GetParamKind(std::int32_t index, std::int32_t* kind) {
    if (!kind)
        return E_POINTER;
    // 20 is five kinds of four bands; index 13 gives 13 / 4 = 3, kType.
    if (index < 0 || index >= 20)
        return E_INVALIDARG;
    *kind = index / 4;
    return S_OK;
}

HRESULT CEqProxy::DisplayOf(std::int32_t index, float* display) {
    float value = 0.0f;
    // The value comes from the plug-in if there is one, else from the automation, and is in view
    // units in both cases.
    HRESULT hr = GetParamValue(index, &value);
    if (SUCCEEDED(hr))
        hr = MapToDisplayValue(static_cast<std::uint32_t>(index), value, display);
    return hr;
}

HRESULT CEqProxy::CollectBandSpecs(std::vector<eq_math::EqBandSpec>* bands) {
    if (!bands)
        return E_POINTER;
    // Entries are appended, so a list with old content would mix two states; it is refused instead
    // of cleared.
    if (!bands->empty())
        return E_INVALIDARG;
    if (m_pEqPlugIn) {
        if (IBaseFilter* filter = m_pEqPlugIn->HasFilter()) {
            ComPtr<IPlugInAdapter> adapter;
            // For an adapter the list stays empty. GetResponseCurve treats S_FALSE as success and
            // hands it on to its own caller.
            if (SUCCEEDED(filter->QueryInterface(uuidof<IPlugInAdapter>(), ppvArg(adapter.GetAddressOf()))) &&
                adapter)
                return S_FALSE;
        }
    }
    for (std::int32_t band = 0; band < kBandCount; ++band) {
        eq_math::EqBandSpec spec;
        float on = 0.0f;
        HRESULT hr = GetParamValue(16 + band, &on);
        if (FAILED(hr))
            return hr;
        if (on > 0.5f) {
            spec.enabled = 1;
            if (FAILED(hr = DisplayOf(band, &spec.gainDb)) || FAILED(hr = DisplayOf(4 + band, &spec.freqHz)) ||
                FAILED(hr = DisplayOf(8 + band, &spec.width)) ||
                FAILED(hr = GetBandFilterType(band, &spec.filterType)))
                return hr;
            // The response calculation takes the compressed width for view bands, not the one
            // shown to the user.
            spec.width = eq_math::CompressWidth(spec.width);
        } else {
            spec.enabled = 0;
        }
        // Disabled bands get an entry too, so entry i is view band i for the first four, and the
        // hidden bands follow from entry 4.
        bands->push_back(spec);
    }
    // Hidden bands have no connection to read from, so without a plug-in the four view bands are
    // the whole result.
    if (!m_pEqParams)
        return S_OK;

    const CEqProxyData& layout = *m_pLayout;
    const std::size_t hidden = layout.m_hiddenFreq.size();
    // The five hidden lists run in parallel, and the frequency list sets the count. A shorter one
    // is refused here because the loop below indexes them without a check.
    if (layout.m_hiddenGain.size() < hidden || layout.m_hiddenWidth.size() < hidden ||
        layout.m_hiddenType.size() < hidden || layout.m_hiddenSwitch.size() < hidden)
        return E_UNEXPECTED;
    // A hidden parameter's plug-in value in view units, and from there in display units.
    auto viewOf = [this](const EQParam& param, float* view) {
        float x = 0.0f;
        HRESULT hr = param.numbers.empty() ? E_UNEXPECTED : m_pEqParams->GetParam(*param.numbers.begin(), &x);
        if (SUCCEEDED(hr))
            hr = MapFromEq(x, param, view);
        return hr;
    };
    auto displayOf = [&viewOf](const EQParam& param, float* display) {
        float view = 0.0f;
        HRESULT hr = viewOf(param, &view);
        if (SUCCEEDED(hr) && param.displayTable.empty())
            hr = E_UNEXPECTED;
        // The sub-range comes straight from record 0, because GetBandFilterType knows only the
        // four view bands.
        if (SUCCEEDED(hr))
            *display = eq_math::TableValue(param.displayTable,
                                           Forward(param.curve, param.typeRecords[0].lo +
                                                                    (param.typeRecords[0].hi - param.typeRecords[0].lo) * view));
        return hr;
    };
    for (std::size_t j = 0; j < hidden; ++j) {
        eq_math::EqBandSpec spec;
        float on = 0.0f;
        HRESULT hr = viewOf(layout.m_hiddenSwitch[j], &on);
        if (FAILED(hr))
            return hr;
        if (on >= 0.5f) {
            spec.enabled = 1;
            float type = 0.0f;
            if (FAILED(hr = displayOf(layout.m_hiddenGain[j], &spec.gainDb)) ||
                FAILED(hr = displayOf(layout.m_hiddenFreq[j], &spec.freqHz)) ||
                FAILED(hr = displayOf(layout.m_hiddenWidth[j], &spec.width)) ||
                FAILED(hr = viewOf(layout.m_hiddenType[j], &type)))
                return hr;
            // The type is stored as a fraction across five types and rounded to the nearest: 0.5
            // gives 2.5, cut to 2, and 1.0 gives 4.
            spec.filterType = static_cast<std::int32_t>(type * 4.0f + 0.5f);
        } else {
            spec.enabled = 0;
        }
        bands->push_back(spec);
    }
    return S_OK;
}

HRESULT CEqProxy::GetResponseCurve(float* response, std::int32_t count, float* largest) {
    if (!m_pLayout->m_initialised)
        return S_FALSE;
    if (!response || !largest)
        return E_POINTER;
    // Needed before each collection, since CollectBandSpecs refuses a list that is not empty.
    m_bandSpecs.clear();
    const HRESULT collected = CollectBandSpecs(&m_bandSpecs);
    if (FAILED(collected))
        return collected;
    float fs = kDefaultCurveRate;
    if (m_pEqPlugIn) {
        std::uint32_t rate = 0;
        const HRESULT hr = m_pEqPlugIn->GetSampleRate(&rate);
        if (FAILED(hr))
            return hr;
        // A reported rate of 0 keeps the default of 44100.
        if (rate != 0)
            fs = static_cast<float>(rate);
    }
    const HRESULT hr = eq_math::EvaluateResponse(m_bandSpecs, fs, response, count, largest);
    // Returns the collection's result on success, so that the S_FALSE given for an adapter is not
    // lost.
    return FAILED(hr) ? hr : collected;
}

HRESULT CEqProxy::CheckClientDirty(std::uint32_t client) {
    // S_OK tells the client to refresh, S_FALSE that nothing changed since it last asked. Asking
    // clears the client's own mark and leaves the others'.
    std::lock_guard<std::mutex> hold(m_flagsLock);
    const auto found = m_clientDirty.find(client);
    if (found == m_clientDirty.end()) {
        // Only the last couple of clients are remembered.
        if (m_clientDirty.size() >= 2)
            m_clientDirty.clear();
        // A new client gets S_OK with a clean mark. A third id empties the map, so a forgotten
        // client counts as new when it returns: it refreshes once too often but misses no change.
        m_clientDirty.emplace(client, 0);
        return S_OK;
    }
    if (found->second) {
        found->second = 0;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CEqProxy::IsEqActive() {
    return m_pEqPlugIn && m_pEqPlugIn->Bypassed() == 0 ? S_OK : S_FALSE;
}

HRESULT CEqProxy::GetProxyClassId(GUID* id) {
    if (!id)
        return E_POINTER;
    *id = CLSID_EqProxy;
    return S_OK;
}

HRESULT CEqProxy::GetEqClassId(GUID* id) {
    if (!id)
        return E_POINTER;
    if (!m_pEqPlugIn)
        return E_UNEXPECTED;
    *id = m_pEqPlugIn->PlugInClsid();
    return S_OK;
}

HRESULT CEqProxy::GetParamLabel(std::int32_t index, WCHAR* buffer, std::int32_t* length) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= ViewCount())
        return E_INVALIDARG;
    if (!length)
        return E_POINTER;
    const std::u16string label(m_pLayout->m_params[static_cast<std::size_t>(index)].viewInfo.szLabel);
    // A null buffer asks for the size, terminator included. With a buffer, length is the capacity
    // and is not updated, so a shortened label goes unreported.
    if (!buffer) {
        *length = static_cast<std::int32_t>(label.size()) + 1;
        return S_OK;
    }
    CopyTerminated(label, buffer, *length);
    return S_OK;
}

HRESULT CEqProxy::GetParamValueText(std::int32_t index, float value, WCHAR* buffer,
                                    std::int32_t* length) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= ViewCount())
        return E_INVALIDARG;
    // Without a size the caller's buffer cannot be written safely.
    if (buffer && !length)
        return E_POINTER;
    // The value is a view position from 0 to 1; the text is made from its display value.
    float display = 0.0f;
    HRESULT hr = MapToDisplayValue(static_cast<std::uint32_t>(index), value, &display);
    if (FAILED(hr))
        return hr;
    std::int32_t kind = 0;
    if (FAILED(hr = GetParamKind(index, &kind)))
        return hr;
    CString text;
    switch (kind) {
    case kGain:
        text.Format(u"%.1fdB", static_cast<double>(display));
        break;
    case kFrequency:
        // 999.9 is shown as 999.9Hz, 1500 as 1.50K.
        if (display < 1000.0f)
            text.Format(u"%.1fHz", static_cast<double>(display));
        else
            text.Format(u"%.2fK", static_cast<double>(display) * 0.001);
        break;
    case kWidth:
        text.Format(u"%.1f", static_cast<double>(display));
        break;
    case kType: {
        const std::vector<std::int32_t>& list = m_pLayout->m_bandTypes[static_cast<std::size_t>(index - 12)];
        if (list.empty())
            return E_UNEXPECTED;
        // For a type the display value is itself a 0 to 1 position in the band's list.
        const std::int32_t type = TypeAtPosition(list, display);
        if (type >= 0 && type < 5 && m_pLayout->m_typeNames[type])
            text = CString(m_pLayout->m_typeNames[type]);
        break;
    }
    case kSwitch:
        text = CString(StringText(display >= 0.5f ? kSwitchOnText : kSwitchOffText).c_str());
        break;
    default:
        return E_FAIL;
    }
    const std::u16string& out = text.str();
    // The order matters: length holds the capacity until the copy is done and is then overwritten
    // with the full size needed. For 999.9Hz it becomes 8, whatever the buffer held, which lets
    // the caller detect a shortened text.
    if (buffer)
        CopyTerminated(out, buffer, *length);
    if (length)
        *length = static_cast<std::int32_t>(out.size()) + 1;
    return S_OK;
}

HRESULT CEqProxy::GetParamValue(std::int32_t index, float* value) {
    if (!value)
        return E_POINTER;
    // Checked against the connections, not the layout, so nothing can be read before
    // CreateConnections, even with a plug-in attached.
    if (index < 0 || static_cast<std::size_t>(index) >= m_connections.size())
        return E_INVALIDARG;
    const EQParam& param = m_pLayout->m_params[static_cast<std::size_t>(index)];
    // The plug-in's live value takes precedence; the group's current value stands in when there is
    // none and is already in view units.
    if (m_pEqParams) {
        float x = 0.0f;
        const HRESULT hr = GetParam(static_cast<std::uint32_t>(index), &x);
        if (FAILED(hr))
            return hr;
        return MapFromEq(x, param, value);
    }
    IParamConnectionGroup* group = GroupOf(static_cast<std::uint32_t>(index));
    if (!group)
        return E_FAIL;
    double current = 0.0;
    const HRESULT hr = group->GetCurrentValue(&current);
    group->Release();
    if (SUCCEEDED(hr))
        *value = static_cast<float>(current);
    return hr;
}

HRESULT CEqProxy::SetParamValue(std::int32_t index, std::int32_t mode, float value) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_connections.size())
        return E_INVALIDARG;
    if (mode < 0 || mode > 2)
        return E_INVALIDARG;
    // The value goes to the group and not straight to the plug-in, so that automation takes part
    // in the edit.
    IParamConnectionGroup* group = GroupOf(static_cast<std::uint32_t>(index));
    if (!group)
        return E_FAIL;
    HRESULT hr = S_OK;
    // Mode 0 sends the value alone and leaves punching to EditParam; mode 1 wraps this one value
    // in its own punch; mode 2 sends it with a special caller mark.
    switch (mode) {
    case 0:
        hr = group->Notify(nullptr, value, FALSE);
        break;
    case 1:
        hr = group->PunchIn(nullptr, 0, PUNCH_NOW);
        if (SUCCEEDED(hr))
            hr = group->Notify(nullptr, value, FALSE);
        if (SUCCEEDED(hr))
            hr = group->PunchOut(nullptr, 0, PUNCH_NOW);
        break;
    default:
        // Every bit set: the caller is the marker, not a connection.
        hr = group->Notify(reinterpret_cast<IParamConnection*>(~std::uintptr_t{0}), value, FALSE);
        break;
    }
    group->Release();
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

HRESULT CEqProxy::EditParam(std::int32_t index, BOOL begin) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_connections.size())
        return E_INVALIDARG;
    IParamConnectionGroup* group = GroupOf(static_cast<std::uint32_t>(index));
    if (!group)
        return E_FAIL;
    // Callers have to pair the two: TRUE when a gesture starts, FALSE when it ends. Values sent in
    // between use mode 0 of SetParamValue.
    const HRESULT hr = begin ? group->PunchIn(nullptr, 0, PUNCH_NOW)
                             : group->PunchOut(nullptr, 0, PUNCH_NOW);
    group->Release();
    return hr;
}

HRESULT CEqProxy::GetParamConnection(std::int32_t index, IParamConnectionGroup** group) {
    if (!group)
        return E_POINTER;
    *group = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= m_connections.size() ||
        !m_connections[static_cast<std::size_t>(index)])
        return E_INVALIDARG;
    // The group is handed out with its reference, which the caller releases.
    return m_connections[static_cast<std::size_t>(index)]->GetConnectionGroup(group);
}

HRESULT CEqProxy::GetProxyParamCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<std::int32_t>(ViewCount());
    return S_OK;
}

HRESULT CEqProxy::LoadEqState(HGLOBAL block) {
    if (!block)
        return E_INVALIDARG;
    if (!m_pEqPlugIn)
        return E_ACCESSDENIED;
    // Connections stand for a finished set-up here. Without them the block is left with the
    // plug-in as pending state, and S_FALSE says that it is not loaded yet.
    if (m_connections.empty()) {
        // Applied once the plug-in instance is set up.
        m_pEqPlugIn->SetPendingState(block);
        return S_FALSE;
    }
    // Drops an older pending block, which would otherwise be applied later over the state loaded
    // now.
    m_pEqPlugIn->SetPendingState(nullptr);
    IBaseFilter* filter = m_pEqPlugIn->HasFilter();
    if (!filter)
        return E_FAIL;
    ComPtr<IPersistStream> persist;
    HRESULT hr = filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    // FALSE keeps the stream from freeing the memory when it is released; the block stays the
    // caller's.
    if (FAILED(hr = CreateStreamOnHGlobal(block, FALSE, stream.GetAddressOf())))
        return hr;
    if (FAILED(hr = persist->Load(stream.Get())))
        return hr;
    // Loading changes the plug-in behind the automation's back, so the groups are brought up to
    // its new values.
    return RefreshFromEq();
}

HRESULT CEqProxy::SaveEqState(HGLOBAL block) {
    if (!block)
        return E_INVALIDARG;
    if (!m_pEqPlugIn)
        return E_ACCESSDENIED;
    IBaseFilter* filter = m_pEqPlugIn->HasFilter();
    if (!filter)
        return E_FAIL;
    ComPtr<IPersistStream> persist;
    HRESULT hr = filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    if (FAILED(hr = CreateStreamOnHGlobal(block, FALSE, stream.GetAddressOf())))
        return hr;
    // TRUE clears the plug-in's dirty mark once the state is written.
    return persist->Save(stream.Get(), TRUE);
}

HRESULT CEqProxy::RefreshFromEq() {
    if (!m_pEqParams)
        return E_NOINTERFACE;
    if (m_connections.empty())
        return S_FALSE;
    std::uint32_t count = 0;
    HRESULT hr = m_pEqParamInfo ? m_pEqParamInfo->GetParamCount(&count) : E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    // The opposite direction of PushConnectionValues. It walks the plug-in's numbers, so a
    // parameter with several of them is notified once for each, and the highest number has the
    // last word. Hidden numbers are passed over.
    for (std::uint32_t number = 0; number < count; ++number) {
        std::uint32_t index = 0;
        if (FindParamIndex(number, &index) != S_OK || index >= m_connections.size())
            continue;
        float x = 0.0f;
        float view = 0.0f;
        if (FAILED(hr = m_pEqParams->GetParam(number, &x)) ||
            FAILED(hr = MapFromEq(x, m_pLayout->m_params[index], &view)))
            return hr;
        if (IParamConnectionGroup* group = GroupOf(index)) {
            group->Notify(m_connections[index], view, FALSE);
            group->Release();
        }
    }
    return S_OK;
}

// --- attaching and connections ----------------------------------------------------------------

HRESULT CEqProxy::AttachEq(CDxPlugIn* plugIn) {
    if (!plugIn)
        return E_POINTER;
    // Stored before the filter test, so that LoadEqState can leave a pending state with a plug-in
    // whose filter does not exist yet.
    m_pEqPlugIn = plugIn;
    IBaseFilter* filter = plugIn->HasFilter();
    if (!filter)
        return E_FAIL;
    // Holds the filter through the next line: when the same plug-in is attached again, the old
    // interface pointers may be what keeps it alive.
    ComPtr<IBaseFilter> held(filter);
    DropPlugInFaces();
    HRESULT hr = filter->QueryInterface(uuidof<IMediaParams>(), reinterpret_cast<void**>(&m_pEqParams));
    if (FAILED(hr))
        return hr;
    // Both parameter interfaces are required. If this one is missing, the first is given up too,
    // so the proxy is not left half attached.
    hr = filter->QueryInterface(uuidof<IMediaParamInfo>(), reinterpret_cast<void**>(&m_pEqParamInfo));
    if (FAILED(hr)) {
        DropPlugInFaces();
        return hr;
    }
    // Capture is optional; BeginCapture and EndCapture answer S_FALSE without it.
    if (FAILED(filter->QueryInterface(uuidof<IMediaParamsCapture>(), reinterpret_cast<void**>(&m_pEqCapture))))
        m_pEqCapture = nullptr;

    ComPtr<IMediaParamsSetUICallback> set;
    if (SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(), ppvArg(set.GetAddressOf()))) && set) {
        set->SetUICallback(nullptr);
        // The filter now holds a pointer to this proxy, which DropPlugInFaces takes back before
        // the proxy goes away.
        set->SetUICallback(static_cast<IMediaParamsUICallback*>(this));
    }
    // An adapter ends the work here: the layout keeps the ranges it has, and no connection values
    // are pushed.
    ComPtr<IPlugInAdapter> adapter;
    if (SUCCEEDED(filter->QueryInterface(uuidof<IPlugInAdapter>(), ppvArg(adapter.GetAddressOf()))) && adapter)
        return S_OK;

    // The plug-in's own ranges go into the shared layout, for every proxy alike.
    CEqProxyData& layout = *m_pLayout;
    for (EQParam& param : layout.m_params) {
        if (param.numbers.empty())
            continue;
        // The lowest number's range is taken for the whole parameter, matching GetParam. MapToEq
        // and MapFromEq calculate with it from now on.
        if (FAILED(hr = m_pEqParamInfo->GetParamInfo(*param.numbers.begin(), &param.eqInfo)))
            return hr;
        param.viewInfo.mopCaps = param.eqInfo.mopCaps;
    }
    for (std::size_t j = 0; j < layout.m_hiddenGain.size(); ++j) {
        for (std::vector<EQParam>* list : {&layout.m_hiddenGain, &layout.m_hiddenFreq, &layout.m_hiddenWidth,
                                           &layout.m_hiddenType, &layout.m_hiddenSwitch}) {
            // The lists are walked by the length of the gain list; a shorter list or an entry
            // without numbers is skipped.
            if (j >= list->size() || (*list)[j].numbers.empty())
                continue;
            EQParam& param = (*list)[j];
            if (FAILED(hr = m_pEqParamInfo->GetParamInfo(*param.numbers.begin(), &param.eqInfo)))
                return hr;
        }
    }
    hr = PushConnectionValues();
    // Without connections the push answers S_FALSE, which is normal when the plug-in comes first,
    // so it is reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEqProxy::CreateConnections() {
    // A second call changes nothing; ReleaseConnections has to run before a new set can be made.
    if (!m_connections.empty())
        return S_FALSE;
    IAudioDocument* document = m_pChain->GetAudDocument();
    if (!document)
        return E_ACCESSDENIED;
    ComPtr<IAutomationDoc> automation;
    HRESULT hr = document->GetAutomationDoc(automation.GetAddressOf());
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    for (std::uint32_t i = 0; i < ViewCount(); ++i) {
        const EQParam& param = m_pLayout->m_params[i];
        // Fresh copies for each parameter, because the call takes them by non-const pointer.
        GUID connectionType = kEqConnectionType;
        GUID containerId = m_chainId;
        GUID containerGuid = GUID_NULL;
        GUID category = kEqCategory;
        GUID categoryClass = CLSID_EqProxy;
        GUID parameterType = kEqParameterType;
        IParamConnection* connection = nullptr;
        // The proxy passes itself as the target, so the connection's values arrive at its
        // IMediaParams methods. The view index i identifies the parameter.
        hr = CreateFxAudParamConnection(automation.Get(), i, param.viewInfo.szLabel,
                                        param.viewInfo.mpdNeutralValue, &connectionType,
                                        &containerId, m_chainIndex, &containerGuid, &category,
                                        &categoryClass, &parameterType, 0, i,
                                        static_cast<IMediaParams*>(this), nullptr, &connection);
        // Connections made so far stay in the list; Create clears them away through Destroy.
        if (FAILED(hr))
            return hr;
        connection->BindToConnectionGroup();
        m_connections.push_back(connection);
        // m_captured grows in step with m_connections, one flag per connection. The callbacks read
        // it under the same lock, and a vector must not be enlarged while they do.
        std::lock_guard<std::mutex> hold(m_flagsLock);
        m_captured.push_back(false);
    }
    // The plug-in was attached first and missed these values, so they are sent now.
    if (m_pEqParams && FAILED(hr = PushConnectionValues()))
        return hr;
    return S_OK;
}

HRESULT CEqProxy::PushConnectionValues() {
    if (m_connections.empty())
        return S_FALSE;
    // A partial set, as a failed CreateConnections leaves behind, is refused so that the plug-in
    // does not get half a state.
    if (m_connections.size() != ViewCount())
        return E_UNEXPECTED;
    if (!m_pEqParams)
        return E_NOINTERFACE;
    for (std::uint32_t i = 0; i < ViewCount(); ++i) {
        IParamConnectionGroup* group = GroupOf(i);
        if (!group)
            return E_FAIL;
        double current = 0.0;
        HRESULT hr = group->GetCurrentValue(&current);
        // Released before the result is looked at, so no failure below can leak it.
        group->Release();
        float mapped = 0.0f;
        // The group's value is in view units and is mapped first. The first failure ends the push,
        // and parameters already sent keep their values.
        if (SUCCEEDED(hr))
            hr = MapToEq(static_cast<float>(current), m_pLayout->m_params[i], &mapped);
        if (SUCCEEDED(hr))
            hr = SetOnPlugIn(m_pLayout->m_params[i], mapped);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CEqProxy::ReleaseConnections() {
    for (IParamConnection*& connection : m_connections) {
        if (!connection)
            continue;
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group) {
            // Recording is switched off while the connection is still part of the group; after
            // Unadvise it no longer belongs to it.
            if (group->IsRecordEnabled() == S_OK)
                group->EnableRecord(FALSE);
            group->Unadvise(connection);
        }
        // Others may still hold the connection after our Release, so its pointers to this proxy
        // are cleared to keep it from calling a deleted object.
        if (auto* fx = dynamic_cast<CFxAudParamConnection*>(connection)) {
            fx->SetTarget(nullptr);
            fx->SetCapture(nullptr);
        }
        connection->Release();
        // An emptied slot makes GroupOf return null if something calls in before the list is
        // cleared.
        connection = nullptr;
    }
    m_connections.clear();
    std::lock_guard<std::mutex> hold(m_flagsLock);
    m_captured.clear();
    return S_OK;
}

HRESULT CEqProxy::HasAnyEnvelope() {
    for (std::uint32_t i = 0; i < m_connections.size(); ++i) {
        IParamConnectionGroup* group = GroupOf(i);
        if (!group)
            continue;
        // Read before the group is released. Only S_OK counts, so a failed query means no
        // envelope.
        const bool has = group->HasEnvelope() == S_OK;
        group->Release();
        if (has)
            return S_OK;
    }
    return S_FALSE;
}

HRESULT CEqProxy::ApplyHiddenDefaults() {
    if (!m_pEqParams)
        return E_NOINTERFACE;
    // Unlike ResetHiddenParams, this leaves the flags alone: if the plug-in reports these writes
    // through OnParamsChanged, they count as hidden changes. The first failure ends the loop, with
    // the earlier values already set.
    for (const auto& [number, value] : m_pLayout->m_hiddenDefaults) {
        const HRESULT hr = m_pEqParams->SetParam(number, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
