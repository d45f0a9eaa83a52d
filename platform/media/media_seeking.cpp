/*
 * Answers the seeking questions that need no position of their own, for one time format and a
 * fixed rate of 1.0. What depends on the stream is fetched through the virtual GetCapabilities,
 * GetCurrentPosition, GetStopPosition and GetDuration, which a derived class implements. The class
 * has no fields, so its answers depend only on the arguments and those calls.
 */
#include "platform/media/media_seeking.h"

HRESULT CMediaTimeSeeking::CheckCapabilities(DWORD* caps) {
    if (!caps)
        return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    // With 0x101 asked and 0x1 offered, the caller gets 0x1 back and S_FALSE; with nothing in
    // common it gets 0 and E_FAIL. Asking for 0 is S_OK.
    const DWORD asked = *caps;
    *caps &= mine;
    return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

HRESULT CMediaTimeSeeking::IsFormatSupported(const GUID* format) {
    return !format ? E_POINTER : (*format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE);
}

HRESULT CMediaTimeSeeking::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CMediaTimeSeeking::GetTimeFormat(GUID* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CMediaTimeSeeking::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT CMediaTimeSeeking::SetTimeFormat(const GUID* format) {
    return !format ? E_POINTER : (*format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG);
}

HRESULT CMediaTimeSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                             LONGLONG source, const GUID* sourceFormat) {
    if (!target)
        return E_POINTER;
    // A null format stands for media time, so the value passes through unchanged.
    if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CMediaTimeSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    HRESULT hr = S_OK;
    if (current)
        hr = GetCurrentPosition(current);
    // The stop is left unread once the current position has failed.
    if (stop && SUCCEEDED(hr))
        hr = GetStopPosition(stop);
    return hr;
}

HRESULT CMediaTimeSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest)
        *earliest = 0;
    return latest ? GetDuration(latest) : S_OK;
}

HRESULT CMediaTimeSeeking::SetRate(double rate) { return rate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CMediaTimeSeeking::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT CMediaTimeSeeking::GetPreroll(LONGLONG* preroll) {
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}
