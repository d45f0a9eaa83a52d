/*
 * Answers seeking questions for a renderer in two forms, 100-ns units and seconds. A forwarded
 * seeking call finds the connected pin afresh, asks it for IMediaSeeking and hands the arguments
 * on; the seconds form converts and then goes through the same seeking methods of this object. The
 * current position is the exception: the streaming side records sample times under m_timeLock, and
 * GetCurrentPosition prefers that record to the upstream answer. References taken on this object
 * are counted by the outer object.
 */
#include "platform/media/pos_pass_thru.h"

#include <cmath>

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

constexpr double kUnitsPerSecond = 10000000.0;

LONGLONG ToUnits(REFTIME seconds) {
    // Rounding instead of truncating keeps a product that lands just under a whole unit from
    // losing it; 2.5 seconds gives 25000000.
    return static_cast<LONGLONG>(std::llround(seconds * kUnitsPerSecond));
}

}  // namespace

CRendererPosPassThru::CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* status, IPin* pin)
    : m_name(name), m_outer(outer), m_pin(pin) {
    // A failure already in the caller's status is kept, so the first error in a chain of
    // constructors survives.
    if ((outer == nullptr || pin == nullptr) && status != nullptr && SUCCEEDED(*status))
        *status = E_POINTER;
}

HRESULT CRendererPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The object has two interface bases, so each cast picks the matching one, and IDispatch is
    // reached through IMediaPosition. IUnknown is not among the answers: that identity is the
    // outer object's.
    if (riid == uuidof<IMediaSeeking>())
        *out = static_cast<IMediaSeeking*>(this);
    else if (riid == uuidof<IMediaPosition>() || riid == uuidof<IDispatch>())
        *out = static_cast<IMediaPosition*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CRendererPosPassThru::QueryInterface(REFIID riid, void** out) {
    if (m_outer == nullptr)
        return NonDelegatingQueryInterface(riid, out);
    return m_outer->QueryInterface(riid, out);
}

ULONG CRendererPosPassThru::AddRef() {
    // Without an outer object nothing is counted and the 1 is a constant.
    return m_outer != nullptr ? m_outer->AddRef() : 1;
}

ULONG CRendererPosPassThru::Release() {
    return m_outer != nullptr ? m_outer->Release() : 1;
}

// ---- The renderer's side

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)))
        return S_FALSE;
    return RegisterMediaTime(start, stop);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG start, LONGLONG stop) {
    // Start and stop change together under the lock, so a reader cannot pair the start of one
    // sample with the stop of another.
    std::lock_guard hold(m_timeLock);
    m_start = start;
    m_stop = stop;
    m_registered = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    std::lock_guard hold(m_timeLock);
    m_registered = false;
    m_start = 0;
    m_stop = 0;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    LONGLONG stop = 0;
    // Asked before the lock is taken: the call leaves this object, and m_timeLock is not
    // recursive, so a call back into GetMediaTime on this thread would deadlock.
    const bool known = SUCCEEDED(GetStopPosition(&stop));
    std::lock_guard hold(m_timeLock);
    // Without an upstream answer the end is where the last sample ended.
    if (!known)
        stop = m_registered ? m_stop : 0;
    // Both ends get the same value, so GetCurrentPosition, which reads the start, now reports the
    // end of the stream.
    m_start = stop;
    m_stop = stop;
    m_registered = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr)
        return E_POINTER;
    std::lock_guard hold(m_timeLock);
    *start = m_registered ? m_start : 0;
    if (stop != nullptr)
        *stop = m_registered ? m_stop : 0;
    // S_FALSE passes SUCCEEDED, so a caller that needs a real time has to compare with S_OK, as
    // GetCurrentPosition does.
    return m_registered ? S_OK : S_FALSE;
}

// ---- IMediaSeeking, passed upstream

HRESULT CRendererPosPassThru::Upstream(IMediaSeeking** seeking) {
    *seeking = nullptr;
    // The peer is looked up for each call rather than kept, so a pin that was reconnected is
    // followed at once.
    ComPtr<IPin> peer;
    if (FAILED(m_pin->ConnectedTo(peer.GetAddressOf())) || !peer)
        return VFW_E_NOT_CONNECTED;
    if (FAILED(peer->QueryInterface(uuidof<IMediaSeeking>(), reinterpret_cast<void**>(seeking))) ||
        *seeking == nullptr)
        return E_NOTIMPL;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetCapabilities(DWORD* caps) {
    return Pass(&IMediaSeeking::GetCapabilities, caps);
}

HRESULT CRendererPosPassThru::CheckCapabilities(DWORD* caps) {
    return Pass(&IMediaSeeking::CheckCapabilities, caps);
}

HRESULT CRendererPosPassThru::IsFormatSupported(const GUID* format) {
    return Pass(&IMediaSeeking::IsFormatSupported, format);
}

HRESULT CRendererPosPassThru::QueryPreferredFormat(GUID* format) {
    return Pass(&IMediaSeeking::QueryPreferredFormat, format);
}

HRESULT CRendererPosPassThru::GetTimeFormat(GUID* format) {
    return Pass(&IMediaSeeking::GetTimeFormat, format);
}

HRESULT CRendererPosPassThru::IsUsingTimeFormat(const GUID* format) {
    return Pass(&IMediaSeeking::IsUsingTimeFormat, format);
}

HRESULT CRendererPosPassThru::SetTimeFormat(const GUID* format) {
    return Pass(&IMediaSeeking::SetTimeFormat, format);
}

HRESULT CRendererPosPassThru::GetDuration(LONGLONG* duration) {
    return Pass(&IMediaSeeking::GetDuration, duration);
}

HRESULT CRendererPosPassThru::GetStopPosition(LONGLONG* stop) {
    return Pass(&IMediaSeeking::GetStopPosition, stop);
}

HRESULT CRendererPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) {
    return Pass(&IMediaSeeking::ConvertTimeFormat, target, targetFormat, source, sourceFormat);
}

HRESULT CRendererPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) {
    return Pass(&IMediaSeeking::SetPositions, current, currentFlags, stop, stopFlags);
}

HRESULT CRendererPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    return Pass(&IMediaSeeking::GetAvailable, earliest, latest);
}

HRESULT CRendererPosPassThru::SetRate(double rate) {
    return Pass(&IMediaSeeking::SetRate, rate);
}

HRESULT CRendererPosPassThru::GetRate(double* rate) {
    return Pass(&IMediaSeeking::GetRate, rate);
}

HRESULT CRendererPosPassThru::GetPreroll(LONGLONG* preroll) {
    return Pass(&IMediaSeeking::GetPreroll, preroll);
}

HRESULT CRendererPosPassThru::GetCurrentPosition(LONGLONG* current) {
    if (current == nullptr)
        return E_POINTER;
    if (GetMediaTime(current, nullptr) == S_OK)
        return S_OK;
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = Upstream(up.GetAddressOf()); FAILED(hr))
        return hr;
    return up->GetCurrentPosition(current);
}

HRESULT CRendererPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
    HRESULT hr = S_OK;
    // Either pointer may be null and is then skipped; a failed current position ends the call
    // before the stop is asked for.
    if (current != nullptr)
        hr = GetCurrentPosition(current);
    if (stop != nullptr && SUCCEEDED(hr))
        hr = GetStopPosition(stop);
    return hr;
}

// ---- IMediaPosition

HRESULT CRendererPosPassThru::InSeconds(HRESULT (IMediaSeeking::*get)(LONGLONG*), REFTIME* time) {
    if (time == nullptr)
        return E_POINTER;
    LONGLONG units = 0;
    // The call is virtual on this object, so get_CurrentPosition gets the registered sample time
    // while the other getters go upstream. 25000000 units become 2.5 seconds; on failure *time is
    // untouched.
    const HRESULT hr = (static_cast<IMediaSeeking*>(this)->*get)(&units);
    if (FAILED(hr))
        return hr;
    *time = static_cast<double>(units) / kUnitsPerSecond;
    return S_OK;
}

HRESULT CRendererPosPassThru::get_Duration(REFTIME* length) {
    return InSeconds(&IMediaSeeking::GetDuration, length);
}

HRESULT CRendererPosPassThru::put_CurrentPosition(REFTIME time) {
    LONGLONG units = ToUnits(time);
    // The stop position stays as it is: its pointer is null and its flag asks for no positioning.
    return SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CRendererPosPassThru::get_CurrentPosition(REFTIME* time) {
    return InSeconds(&IMediaSeeking::GetCurrentPosition, time);
}

HRESULT CRendererPosPassThru::get_StopTime(REFTIME* time) {
    return InSeconds(&IMediaSeeking::GetStopPosition, time);
}

HRESULT CRendererPosPassThru::put_StopTime(REFTIME time) {
    LONGLONG units = ToUnits(time);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &units, AM_SEEKING_AbsolutePositioning);
}

HRESULT CRendererPosPassThru::get_PrerollTime(REFTIME* time) {
    return InSeconds(&IMediaSeeking::GetPreroll, time);
}

HRESULT CRendererPosPassThru::put_Rate(double rate) {
    return SetRate(rate);
}

HRESULT CRendererPosPassThru::get_Rate(double* rate) {
    return GetRate(rate);
}

HRESULT CRendererPosPassThru::CanSeek(DWORD capability, LONG* can) {
    if (can == nullptr)
        return E_POINTER;
    DWORD caps = 0;
    // The peer's capability bits are tested against the one asked for; a match gives -1, the
    // automation value for true, and a failing query leaves *can alone.
    const HRESULT hr = GetCapabilities(&caps);
    if (FAILED(hr))
        return hr;
    *can = (caps & capability) != 0 ? -1 : 0;
    return S_OK;
}

HRESULT CRendererPosPassThru::CanSeekForward(LONG* can) {
    return CanSeek(AM_SEEKING_CanSeekForwards, can);
}

HRESULT CRendererPosPassThru::CanSeekBackward(LONG* can) {
    return CanSeek(AM_SEEKING_CanSeekBackwards, can);
}
