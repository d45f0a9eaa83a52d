/*
 * Passes a plug-in parameter's envelope on to the base connection, turning curves into jumps when
 * jump is the sole curve the parameter reports. OnAddEnvelope drops deliveries while a punch
 * without a capture face is open; otherwise it runs Decimate, which samples curves through
 * SegmentValueAt and gathers the points through Emit. It holds m_lock throughout, because
 * m_collected, m_lastResult and m_punchedIn carry state between calls. Creation registers the
 * connection, then describes it, then attaches the target, and takes it out of the table again if
 * describing fails.
 */
#include "audio/plugins/params/fx_aud_param_connection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "audio/data/aud_layer.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/auto_track.h"

namespace {

constexpr std::int64_t kUnitsPerMsec = 10000;

// A new connection in the document's table with one reference, or null and
// the reason.
HRESULT NewFxAudParamConnection(IUnknown* document, CFxAudParamConnection** out) {
    *out = nullptr;
    auto* conn = new (std::nothrow) CFxAudParamConnection();
    if (!conn)
        return E_OUTOFMEMORY;
    conn->AddRef();
    // TakeTables can succeed and still leave the connection without tables, so both are tested.
    // Nothing is registered yet, so Destroy alone is enough here.
    if (FAILED(conn->TakeTables(document)) || !conn->HasTables()) {
        conn->Destroy();
        return E_FAIL;
    }
    conn->TakeFreshGuid();
    HRESULT hr = conn->Register();
    if (FAILED(hr)) {
        conn->Destroy();
        return hr;
    }
    hr = conn->Initialize();
    if (FAILED(hr)) {
        // Register has succeeded by now, so the connection leaves the table before it is
        // destroyed; otherwise the table would keep an entry for a dead object.
        conn->Withdraw();
        conn->Destroy();
        return hr;
    }
    *out = conn;
    return S_OK;
}

}  // namespace

void CFxAudParamConnection::Attach(IMediaParams* target, IMediaParamsCapture* capture,
                                   std::uint32_t index) {
    SetTarget(target);
    SetParamIndex(index);
    SetCapture(capture);
    m_info = {};
    if (!target)
        return;
    // GetParamInfo may have written part of m_info before it failed, so the structure is cleared
    // again. Decimate relies on mopCaps being either the real value or zero.
    platform::com::ComPtr<IMediaParamInfo> info;
    if (SUCCEEDED(target->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                         platform::com::ppvArg(info.GetAddressOf()))) &&
        info && FAILED(info->GetParamInfo(index, &m_info)))
        m_info = {};
}

HRESULT CFxAudParamConnection::Initialize() {
    platform::com::ComPtr<IAudConfig> config;
    config.Attach(GetEngineConfig());
    std::int32_t ms = 0;
    // Zero or negative settings are ignored because Decimate divides by m_interval. A setting of
    // 20 ms becomes 200000 units.
    if (config && SUCCEEDED(config->GetAutomationDecimationMsec(&ms)) && ms > 0)
        m_interval = static_cast<std::int64_t>(ms) * kUnitsPerMsec;
    return S_OK;
}

void CFxAudParamConnection::SetCapture(IMediaParamsCapture* capture) {
    // The punch and envelope methods test m_capture under the same lock, so a swap cannot fall in
    // the middle of one of them.
    Held held(m_lock);
    m_capture = capture;
}

void CFxAudParamConnection::SetDecimationInterval(std::int64_t interval) {
    if (interval > 0)
        m_interval = interval;
}

double CFxAudParamConnection::SegmentValueAt(const _MP_ENVELOPE_SEGMENT& s, std::int64_t t) {
    // A zero-length segment returns here too, which keeps the division below from having a zero
    // divisor.
    if (s.iCurve == MP_CURVE_JUMP || s.rtEnd == s.rtStart)
        return s.valStart;
    // x runs from 0 at the segment's start to 1 at its end. For values 0 to 1 at x = 0.5, linear
    // gives 0.5, square 0.25, inverse square 0.75 and sine 0.5.
    const double x = static_cast<double>(t - s.rtStart) / static_cast<double>(s.rtEnd - s.rtStart);
    const double d = static_cast<double>(s.valEnd) - s.valStart;
    switch (s.iCurve) {
    case MP_CURVE_LINEAR:
        return s.valStart + d * x;
    case MP_CURVE_SQUARE:
        return s.valStart + d * x * x;
    case MP_CURVE_INVSQUARE:
        return s.valEnd - d * (x - 1.0) * (x - 1.0);
    case MP_CURVE_SINE:
        return s.valStart + d * (std::sin((2.0 * x - 1.0) * std::numbers::pi / 2.0) + 1.0) / 2.0;
    default:
        return 0.0;
    }
}

HRESULT CFxAudParamConnection::Emit(const _MP_ENVELOPE_SEGMENT& s, std::int64_t rtStart,
                                    std::int64_t rtEnd) {
    // Points wait in m_collected until 256 are there, then go to the base in one call with the
    // caller's whole window. m_lastResult holds the result of the latest such call, and Decimate
    // sends the remainder itself.
    m_collected.push_back(s);
    if (m_collected.size() < kBatch)
        return S_OK;
    m_lastResult = CAudioParamConnection::OnAddEnvelope(
        static_cast<std::uint32_t>(m_collected.size()), m_collected.data(), rtStart, rtEnd);
    m_collected.clear();
    return m_lastResult;
}

HRESULT CFxAudParamConnection::Decimate(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segs,
                                        std::int64_t rtStart, std::int64_t rtEnd) {
    if (m_info.mopCaps != MP_CAPS_CURVE_JUMP)
        return CAudioParamConnection::OnAddEnvelope(count, segs, rtStart, rtEnd);
    const std::int64_t ws = std::max(segs[0].rtStart, rtStart);
    const std::int64_t we = std::min(segs[count - 1].rtEnd, rtEnd);
    // The double modulo keeps the remainder non-negative for negative times. t becomes the first
    // multiple of the interval strictly after ws: with an interval of 500000, ws = 1200000 leaves
    // 200000 and gives t = 1500000. Samples therefore fall on the same grid whatever window a
    // delivery covers.
    const std::int64_t rem = ((ws % m_interval) + m_interval) % m_interval;
    std::int64_t t = ws + m_interval - rem;
    bool produced = false;
    m_collected.clear();
    m_lastResult = S_OK;
    const auto jump = [](std::int64_t at, double v, std::uint32_t flags) {
        const auto f = static_cast<float>(v);
        return _MP_ENVELOPE_SEGMENT{at, at, f, f, MP_CURVE_JUMP, flags};
    };
    for (std::uint32_t k = 0; k < count; ++k) {
        const _MP_ENVELOPE_SEGMENT& s = segs[k];
        if (s.iCurve == MP_CURVE_JUMP) {
            Emit(s, rtStart, rtEnd);
            continue;
        }
        const bool startsInside = s.rtStart >= ws && s.rtStart < we;
        // A start between grid times gets its own point unless the previous segment ends at that
        // very time. A start equal to t is left to the loop below, which samples it there, so it
        // isn't sent twice.
        if (startsInside && s.rtStart < t && (k == 0 || segs[k - 1].rtEnd != s.rtStart)) {
            Emit(jump(s.rtStart, s.valStart, s.flags), rtStart, rtEnd);
            produced = true;
        }
        const std::int64_t limit = std::min(s.rtEnd, we);
        // t carries over from segment to segment and is never reset. A grid time on the segment's
        // end stops the loop without advancing, so the next segment can take it; one before the
        // segment's start is passed over without a point.
        while (t <= limit) {
            if (t >= s.rtEnd)
                break;
            if (t >= s.rtStart) {
                Emit(jump(t, SegmentValueAt(s, t), s.flags), rtStart, rtEnd);
                produced = true;
            }
            t += m_interval;
        }
        const bool endsInside = s.rtEnd > ws && s.rtEnd <= we;
        // The end gets a point only where no segment follows directly. A line from 0 to 1 over 0
        // to 1000000, with an interval of 500000 and a window covering it, gives jumps at 0 (0),
        // 500000 (0.5) and 1000000 (1).
        if (endsInside && (k + 1 == count || segs[k + 1].rtStart != s.rtEnd)) {
            Emit(jump(s.rtEnd, s.valEnd, s.flags), rtStart, rtEnd);
            produced = true;
        }
    }
    // Copied jumps do not set produced, so a delivery that yielded no sampled point is passed on
    // as its original segments.
    if (!produced) {
        m_collected.clear();
        return CAudioParamConnection::OnAddEnvelope(count, segs, rtStart, rtEnd);
    }
    if (!m_collected.empty())
        m_lastResult = CAudioParamConnection::OnAddEnvelope(
            static_cast<std::uint32_t>(m_collected.size()), m_collected.data(), rtStart, rtEnd);
    m_collected.clear();
    return m_lastResult;
}

HRESULT CFxAudParamConnection::OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                                             std::int64_t rtStart, std::int64_t rtEnd) {
    if (count == 0)
        return S_OK;
    if (!segments)
        return E_INVALIDARG;
    Held held(m_lock);
    if (!m_capture && m_punchedIn)
        return S_OK;
    return Decimate(count, segments, rtStart, rtEnd);
}

HRESULT CFxAudParamConnection::OnPunchIn(std::int64_t rt, PUNCH_TYPE type) {
    {
        Held held(m_lock);
        if (!m_capture) {
            if (!(static_cast<std::uint32_t>(type) & PUNCH_NOW))
                return E_INVALIDARG;
            // Clears the plug-in's envelope from the punch time to the end of the time line, so
            // old automation does not play against the user's control.
            if (m_target)
                m_target->FlushEnvelope(m_paramIndex.load(), rt, kDayRefTime);
            m_punchedIn = 1;
            return S_OK;
        }
    }
    // The block above has ended, so this method no longer holds m_lock when the base runs.
    return CAudioParamConnection::OnPunchIn(rt, type);
}

HRESULT CFxAudParamConnection::OnPunchOut(std::int64_t rt, PUNCH_TYPE type) {
    {
        Held held(m_lock);
        if (!m_capture) {
            if (!(static_cast<std::uint32_t>(type) & PUNCH_NOW))
                return E_INVALIDARG;
            if (m_punchedIn) {
                // Cleared before the resend: while it is set, OnAddEnvelope would drop whatever
                // the group delivers.
                m_punchedIn = 0;
                if (m_group && m_group->HasEnvelope() == S_OK)
                    m_group->ResendEnvelope(this, rt);
            }
            return S_OK;
        }
    }
    return CAudioParamConnection::OnPunchOut(rt, type);
}

HRESULT CreateFxAudParamConnection(IUnknown* document, std::uint32_t index, const WCHAR* name,
                                   double neutral, GUID* connectionType, GUID* containerId,
                                   std::int32_t containerNumber, GUID* containerGuid,
                                   GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                   std::uint32_t /*unused*/, std::uint32_t parameterNumber,
                                   IMediaParams* target, IMediaParamsCapture* capture,
                                   IParamConnection** out) {
    if (!document || !connectionType || !containerId || !categoryId || !parameterType ||
        !target || !out)
        return E_INVALIDARG;
    *out = nullptr;
    CFxAudParamConnection* conn = nullptr;
    HRESULT hr = NewFxAudParamConnection(document, &conn);
    if (FAILED(hr))
        return hr;

    conn->SetParamIndex(index);
    hr = DescribeAudioParamConnection(conn, name, neutral, connectionType, containerId,
                                      containerNumber, containerGuid, categoryId, categoryClass,
                                      parameterType, parameterNumber);
    if (FAILED(hr)) {
        // Out of the table first: it must not keep a half-made parameter.
        conn->Withdraw();
        // Drops the one reference taken at creation.
        conn->Release();
        return hr;
    }
    conn->Attach(target, capture, index);
    *out = conn;
    return S_OK;
}
