/*
 * Carries automation from a parameter group to one target IMediaParams. Notified values and
 * envelope segments come in on a 0..1 scale, are stretched to the range the target reports for
 * m_paramIndex, and are then forwarded, while the last notified value stays readable in m_current.
 * Each forwarding method holds m_lock across its call into the target, and ReplaceTarget and
 * ClearTargetIf change the target under the same lock. TakeTables has to succeed before Register
 * can add the connection to a table.
 */
#include "audio/plugins/params/audio_param_connection.h"

#include <algorithm>
#include <new>

#include "audio/graph/params/audio_param_factory.h"
#include "interfaces/media_params.h"

namespace {

// The container of clip parameters.
constexpr GUID kClipContainer = CONTAINER_CLIP;

IAudioParamConnectionSetup* NewConnection() {
    return new (std::nothrow) CAudioParamConnection();
}

}  // namespace

CAudioParamConnection::~CAudioParamConnection() {
    ReplaceTarget(nullptr, false);
    m_owner = nullptr;
}

HRESULT CAudioParamConnection::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // The pointer handed out belongs to the target, not to this object, so the reference goes on
    // the target's count. Doing it under m_lock keeps the target from being swapped out between
    // the test and the AddRef.
    if (riid == platform::com::uuidof<IMediaParams>()) {
        Held held(m_lock);
        if (m_target) {
            m_target->AddRef();
            *ppv = m_target;
            return S_OK;
        }
    }
    return CPassiveNotifications::QueryInterface(riid, ppv);
}

HRESULT CAudioParamConnection::OnNotify(double value) {
    Held held(m_lock);
    std::int32_t offsetMode = 0;
    // In offset mode the group's own value replaces the notified one; if GetValue fails, the
    // notified value stands.
    if (m_group && SUCCEEDED(m_group->GetNotifyMode(&offsetMode)) && offsetMode) {
        double absolute = value;
        if (SUCCEEDED(m_group->GetValue(&absolute)))
            value = absolute;
    }
    m_current = value;
    if (!m_target)
        return S_OK;
    double scaled = std::clamp(value, 0.0, 1.0);
    double lo = 0.0;
    double hi = 1.0;
    // A value of 0.75 on a target ranging from -20 to 20 is sent as -20 + 40 * 0.75 = 10. A target
    // that reports no range gets the clamped 0..1 value.
    if (TargetRange(&lo, &hi))
        scaled = lo + (hi - lo) * scaled;
    return m_target->SetParam(m_paramIndex.load(), static_cast<float>(scaled));
}

// Needs m_lock held and m_target set. On failure neither output is written, so the callers' preset
// 0 and 1 remain in force.
bool CAudioParamConnection::TargetRange(double* minValue, double* maxValue) {
    platform::com::ComPtr<IMediaParamInfo> info;
    if (FAILED(m_target->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                        platform::com::ppvArg(info.GetAddressOf()))) ||
        !info)
        return false;
    _MP_PARAMINFO param{};
    if (FAILED(info->GetParamInfo(m_paramIndex.load(), &param)))
        return false;
    *minValue = param.mpdMinValue;
    *maxValue = param.mpdMaxValue;
    return true;
}

void CAudioParamConnection::RefreshHasEnvelope() {
    // Compares with S_OK because S_FALSE is also a success code and must not count as having an
    // envelope.
    m_hasEnvelope.store(m_group && m_group->HasEnvelope() == S_OK ? 1 : 0);
}

HRESULT CAudioParamConnection::OnAdvise(IParamConnection*) {
    Held held(m_lock);
    RefreshHasEnvelope();
    return S_OK;
}

HRESULT CAudioParamConnection::OnUnadvise(IParamConnection*) {
    Held held(m_lock);
    std::uint32_t count = 0;
    if (m_group)
        m_group->GetConnectionCount(&count);
    GUID container = GUID_NULL;
    INT number = 0;
    GUID id = GUID_NULL;
    GetContainerAttributes(&container, &number, &id);
    RefreshHasEnvelope();
    if (count != 2 || container != kClipContainer || !m_target)
        return S_OK;
    double neutral = 0.0;
    platform::com::ComPtr<IMediaParamInfo> info;
    if (SUCCEEDED(m_target->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                           platform::com::ppvArg(info.GetAddressOf()))) &&
        info) {
        _MP_PARAMINFO param{};
        if (SUCCEEDED(info->GetParamInfo(m_paramIndex.load(), &param)))
            neutral = param.mpdNeutralValue;
    }
    return m_target->SetParam(m_paramIndex.load(), static_cast<float>(neutral));
}

HRESULT CAudioParamConnection::OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments,
                                             std::int64_t, std::int64_t) {
    Held held(m_lock);
    if (!m_target)
        return S_OK;
    if (count != 0 && !segments)
        return E_INVALIDARG;
    try {
        m_scaled.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    double lo = 0.0;
    double hi = 1.0;
    // Without a reported range the values are forwarded as they came.
    const bool range = count > 0 && TargetRange(&lo, &hi);
    for (std::uint32_t i = 0; i < count; ++i) {
        const _MP_ENVELOPE_SEGMENT& in = segments[i];
        MP_ENVELOPE_SEGMENT& out = m_scaled[i];
        out.rtStart = in.rtStart;
        out.rtEnd = in.rtEnd;
        out.valStart = in.valStart;
        out.valEnd = in.valEnd;
        out.iCurve = static_cast<std::int32_t>(in.iCurve);
        out.flags = in.flags;
        if (range) {
            out.valStart = static_cast<float>(lo + (hi - lo) * std::clamp<double>(in.valStart, 0.0, 1.0));
            out.valEnd = static_cast<float>(lo + (hi - lo) * std::clamp<double>(in.valEnd, 0.0, 1.0));
        }
    }
    return m_target->AddEnvelope(m_paramIndex.load(), count, count ? m_scaled.data() : nullptr);
}

HRESULT CAudioParamConnection::OnFlushEnvelope(std::int64_t rtStart, std::int64_t rtEnd) {
    Held held(m_lock);
    return m_target ? m_target->FlushEnvelope(m_paramIndex.load(), rtStart, rtEnd) : S_OK;
}

HRESULT CAudioParamConnection::Punch(std::int64_t rt, PUNCH_TYPE type, bool in) {
    Held held(m_lock);
    if (!m_target)
        return S_OK;
    platform::com::ComPtr<IMediaParamsCapture> capture;
    // Capturing is optional for a target: one without the capture interface is skipped and still
    // counts as success.
    if (FAILED(m_target->QueryInterface(platform::com::uuidof<IMediaParamsCapture>(),
                                        platform::com::ppvArg(capture.GetAddressOf()))) ||
        !capture)
        return S_OK;
    const auto flags = static_cast<std::uint32_t>(type);
    return in ? capture->BeginCapture(m_paramIndex.load(), rt, flags)
              : capture->EndCapture(m_paramIndex.load(), rt, flags);
}

HRESULT CAudioParamConnection::OnPunchIn(std::int64_t rt, PUNCH_TYPE type) {
    return Punch(rt, type, true);
}

HRESULT CAudioParamConnection::OnPunchOut(std::int64_t rt, PUNCH_TYPE type) {
    return Punch(rt, type, false);
}

HRESULT CAudioParamConnection::OnEndRecord() {
    // A time of -1 stands for no position: CAutoParam stores it as a window bound that WindowValid
    // refuses. Type 0 leaves bit 0 of the flags clear, which selects the window and not the
    // immediate hold.
    OnPunchIn(-1, static_cast<PUNCH_TYPE>(0));
    OnPunchOut(-1, static_cast<PUNCH_TYPE>(0));
    return S_OK;
}

void CAudioParamConnection::ReplaceTarget(IMediaParams* target, bool counted) {
    IMediaParams* old = nullptr;
    bool oldCounted = false;
    {
        Held held(m_lock);
        // The new target is counted before the old one is released, so setting the same target
        // again cannot drop its last reference in between.
        if (target && counted)
            target->AddRef();
        old = m_target;
        oldCounted = m_targetCounted;
        m_target = target;
        m_targetCounted = target && counted;
    }
    // Released after m_lock is left, since the last Release can run the target's destructor, which
    // may call back into this connection.
    if (old && oldCounted)
        old->Release();
}

void CAudioParamConnection::SetTarget(IMediaParams* target) {
    ReplaceTarget(target, true);
}

void CAudioParamConnection::SetUncountedTarget(IMediaParams* target) {
    ReplaceTarget(target, false);
}

IMediaParams* CAudioParamConnection::GetTarget() {
    Held held(m_lock);
    IMediaParams* target = m_target;
    if (target)
        target->AddRef();
    return target;
}

bool CAudioParamConnection::TargetCounted() {
    Held held(m_lock);
    return m_targetCounted;
}

void CAudioParamConnection::ClearTargetIf(IMediaParams* target) {
    bool counted = false;
    {
        Held held(m_lock);
        // Test and detach share one lock hold, so a holder that goes away late cannot detach a
        // target set after it.
        if (!target || m_target != target)
            return;
        counted = m_targetCounted;
        m_target = nullptr;
        m_targetCounted = false;
    }
    if (counted)
        target->Release();
}

HRESULT CAudioParamConnection::SetInitialOffset(double value) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= 0.0 && value <= 1.0))
        return E_INVALIDARG;
    m_current = value;
    return CPassiveNotifications::SetInitialOffset(value);
}

HRESULT CAudioParamConnection::TakeTables(IUnknown* host) {
    if (!host)
        return E_POINTER;
    HRESULT hr = host->QueryInterface(platform::com::uuidof<IParamConnections>(),
                                      platform::com::ppvArg(m_connections.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = host->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                              platform::com::ppvArg(m_groups.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    // Catches a host that reports success but hands back a null table.
    return HasTables() ? S_OK : E_FAIL;
}

void CAudioParamConnection::TakeFreshGuid() {
    GUID id = GUID_NULL;
    CoCreateGuid(&id);
    Held held(m_lock);
    m_id = id;
}

HRESULT CAudioParamConnection::Register() {
    return m_connections ? m_connections->Add(this) : E_FAIL;
}

HRESULT CAudioParamConnection::Withdraw() {
    // S_FALSE is a success code: with no table there is nothing to withdraw, whereas Register
    // without one fails.
    return m_connections ? m_connections->Remove(this) : S_FALSE;
}

void RegisterAudioParamConnections() {
    SetAudioParamConnectionCreator(&NewConnection);
}

void UnregisterAudioParamConnections() {
    SetAudioParamConnectionCreator(nullptr);
}
