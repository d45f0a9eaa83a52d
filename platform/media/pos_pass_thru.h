// IMediaPosition, the automation form of seeking (times in seconds), and
// CRendererPosPassThru, the seeking a renderer filter offers: every question
// goes upstream, to the output pin its input pin is connected to, except
// the current position, which is the media time of the last sample the
// renderer registered (the stop position once it reached the end of the
// stream), as long as one is registered.
//
// The pass-through is a part of its filter: its IUnknown operations are
// the filter's (the outer object), and the filter owns and destroys it.
// Registering runs on the streaming thread, questions on any thread; the
// registered time has a lock of its own.
#pragma once

#include <mutex>

#include "platform/com/dispatch.h"
#include "platform/media/filter_graph.h"
#include "platform/media/media_seeking.h"

using REFTIME = double;

struct IMediaPosition : IDispatch {
    VEXIL_INTERFACE_ID(IMediaPosition, "56A868B2-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IDispatch;
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
    virtual HRESULT get_StopTime(REFTIME* time) = 0;
    virtual HRESULT put_StopTime(REFTIME time) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
    virtual HRESULT put_PrerollTime(REFTIME time) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;
    // OATRUE (-1) or OAFALSE (0).
    virtual HRESULT CanSeekForward(LONG* can) = 0;
    virtual HRESULT CanSeekBackward(LONG* can) = 0;

protected:
    ~IMediaPosition() = default;
};

class CRendererPosPassThru final : public IMediaSeeking, public IMediaPosition {
public:
    // `outer` answers the IUnknown operations; `pin` is the renderer's input
    // pin, not counted (it lives as long as the filter). A null outer or pin
    // leaves E_POINTER in `status`.
    CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* status, IPin* pin);
    CRendererPosPassThru(const CRendererPosPassThru&) = delete;
    CRendererPosPassThru& operator=(const CRendererPosPassThru&) = delete;
    ~CRendererPosPassThru() = default;

    // IMediaSeeking and IMediaPosition (its dispatch face included), with a
    // reference added to the outer object; E_NOINTERFACE for anything else.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out);
    const char* Name() const { return m_name; }

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- The renderer's side.
    // The sample's start and stop time become the current media time; a
    // sample without times changes nothing (S_FALSE).
    HRESULT RegisterMediaTime(IMediaSample* sample);
    HRESULT RegisterMediaTime(LONGLONG start, LONGLONG stop);
    // Forgets the registered time: the position is upstream's again.
    HRESULT ResetMediaTime();
    // The end of the stream: the current position is the stop position.
    HRESULT EOS();
    // The registered time; S_FALSE (both 0) while none is registered.
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop);

    // ---- IMediaSeeking, passed upstream: VFW_E_NOT_CONNECTED while the pin
    // has no peer, E_NOTIMPL when the peer does not seek.
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    // The registered media time when there is one, else upstream's.
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // ---- IMediaPosition: the same questions in seconds. The preroll cannot
    // be set through seeking (E_NOTIMPL); late binding is not offered.
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_PrerollTime(REFTIME* time) override;
    HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT CanSeekForward(LONG* can) override;
    HRESULT CanSeekBackward(LONG* can) override;

private:
    // The seeking face of the pin's peer, with a reference.
    HRESULT Upstream(IMediaSeeking** seeking);
    template <typename... Params, typename... Args>
    HRESULT Pass(HRESULT (IMediaSeeking::*call)(Params...), Args... args) {
        platform::com::ComPtr<IMediaSeeking> up;
        if (const HRESULT hr = Upstream(up.GetAddressOf()); FAILED(hr))
            return hr;
        return (up.Get()->*call)(args...);
    }
    HRESULT InSeconds(HRESULT (IMediaSeeking::*get)(LONGLONG*), REFTIME* time);
    HRESULT CanSeek(DWORD capability, LONG* can);

    const char* m_name;
    IUnknown* m_outer;
    IPin* m_pin;
    std::mutex m_timeLock;
    bool m_registered = false;
    LONGLONG m_start = 0;
    LONGLONG m_stop = 0;
};
