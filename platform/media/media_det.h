// The media detector (CLSID_MediaDet, IMediaDet): a file's streams with
// their types, lengths and frame rates, read through a source filter (the
// media layer's file source for a file name, or a filter handed in). The
// bitmap grabbing of the video frames is not offered (E_NOTIMPL). One
// thread at a time.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/media/filter_graph.h"

inline constexpr CLSID CLSID_MediaDet = platform::com::guidOf("65BD0711-24D2-4FF7-9324-ED2E5D3ABAFA");

struct IMediaDet : IUnknown {
    VEXIL_INTERFACE_ID(IMediaDet, "65BD0710-24D2-4FF7-9324-ED2E5D3ABAFA");
    using InterfaceBase = IUnknown;
    virtual HRESULT get_Filter(IUnknown** filter) = 0;
    virtual HRESULT put_Filter(IUnknown* filter) = 0;
    virtual HRESULT get_OutputStreams(LONG* count) = 0;
    virtual HRESULT get_CurrentStream(LONG* index) = 0;
    virtual HRESULT put_CurrentStream(LONG index) = 0;
    virtual HRESULT get_StreamType(GUID* major) = 0;
    virtual HRESULT get_StreamTypeB(BSTR* major) = 0;
    virtual HRESULT get_StreamLength(double* seconds) = 0;
    virtual HRESULT get_Filename(BSTR* name) = 0;
    virtual HRESULT put_Filename(BSTR name) = 0;
    virtual HRESULT GetBitmapBits(double time, LONG* size, char* buffer, LONG width, LONG height) = 0;
    virtual HRESULT WriteBitmapBits(double time, LONG width, LONG height, BSTR file) = 0;
    virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetSampleGrabber(IUnknown** grabber) = 0;
    virtual HRESULT get_FrameRate(double* rate) = 0;
    virtual HRESULT EnterBitmapGrabMode(double time) = 0;

protected:
    ~IMediaDet() = default;
};

namespace platform::media {

// Registers the detector's class (once).
HRESULT RegisterMediaDet();

}  // namespace platform::media
