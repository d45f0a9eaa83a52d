// File-writing filters of the system filter graph, each with one audio
// input pin ("In") of uncompressed audio (PCM 16 or 24 bits, float 32; one
// or two channels) and a file set through IFileSinkFilter:
// - the ASF writer (CLSID_WMAsfWriter) over the writer of the media runtime
//   "WMVCore.DLL", which it loads by name itself: it cannot be created
//   without the runtime. Its IServiceProvider hands out the runtime writer's
//   IWMWriterAdvanced2 (and from it the header, IWMHeaderInfo3), and
//   IConfigAsfWriter2 takes the profile it writes (by default one stereo
//   stream of the input's rate, else 44,100 Hz). While the profile has a
//   video stream it also has a video pin ("Video Input 01") of uncompressed
//   RGB pictures (24 or 32 bits, video-info format) stamped with their
//   start times; each connected pin feeds the first stream of its kind, and
//   the end is reported once every connected pin has ended;
// - the QuickTime writer (CLSID_QuickTimeWriter) over FFmpeg's mov muxer,
//   writing the audio as it comes (PCM or float) and, from its video pin
//   ("Video In", the same pictures as the ASF writer's), the pictures as
//   QuickTime Animation (lossless run-length RGB) at their times, each
//   lasting to its stop time; the end is reported once every connected pin
//   has ended.
// Each input pin offers its major type alone, so that it can be found by it.
// The file is opened when the filter leaves the stopped state with an input
// connected and finished when it stops.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/wm_runtime.h"

inline constexpr CLSID CLSID_WMAsfWriter = platform::com::guidOf("7C23220E-55BB-11D3-8B16-00C04FB6BD3D");
inline constexpr CLSID CLSID_QuickTimeWriter = platform::com::guidOf("52317638-6CF4-4418-BA19-C057BB288F58");

struct IFileSinkFilter : IUnknown {
    VEXIL_INTERFACE_ID(IFileSinkFilter, "A2104830-7C70-11CF-8BCE-00AA00A3F1A6");
    using InterfaceBase = IUnknown;
    virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    // The name as a task-allocator string the caller frees.
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSinkFilter() = default;
};

struct IServiceProvider : IUnknown {
    VEXIL_INTERFACE_ID(IServiceProvider, "6D5140C1-7436-11CE-8034-00AA006009FA");
    using InterfaceBase = IUnknown;
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** out) = 0;

protected:
    ~IServiceProvider() = default;
};

inline constexpr DWORD AM_CONFIGASFWRITER_PARAM_MULTIPASS = 2;

struct IConfigAsfWriter : IUnknown {
    VEXIL_INTERFACE_ID(IConfigAsfWriter, "45086030-F7E4-486A-B504-826BB5792A3B");
    using InterfaceBase = IUnknown;
    // Taken at the next run; E_INVALIDARG for a profile the runtime did not
    // make. A profile without video is refused (VFW_E_ALREADY_CONNECTED)
    // while the video pin is connected.
    virtual HRESULT ConfigureFilterUsingProfile(IWMProfile* profile) = 0;
    // With indexing on (the default), the finished file is indexed at stop.
    virtual HRESULT SetIndexMode(BOOL index) = 0;

protected:
    ~IConfigAsfWriter() = default;
};

struct IConfigAsfWriter2 : IConfigAsfWriter {
    VEXIL_INTERFACE_ID(IConfigAsfWriter2, "7989CCAA-53F0-44F0-884A-F3B03F6AE066");
    using InterfaceBase = IConfigAsfWriter;
    // Multiple passes: the runtime's encoders make one pass only, so TRUE is
    // refused (E_NOTIMPL) and FALSE accepted.
    virtual HRESULT SetParam(DWORD param, DWORD value, DWORD reserved) = 0;

protected:
    ~IConfigAsfWriter2() = default;
};

namespace platform::media {

// Registers both writers' classes for the rest of the process (once; later
// calls answer the first one's status).
HRESULT RegisterMediaWriterFilters();
// Registers one writer's class again after it was revoked; CO_E_OBJISREG
// while it is registered.
HRESULT RegisterMediaWriterClass(const CLSID& clsid);

}  // namespace platform::media
