// The interfaces of the Windows Media runtime, the shared library "WMVCore"
// that the program loads by name (wmvcore/ builds it over FFmpeg): profiles
// and their stream configurations, codec information, the file writer with
// its header, and the indexer. Only the operations the program calls are
// declared; both sides are built from this header.
//
// Media types cross the interface as WM_MEDIA_TYPE (the layout of
// AM_MEDIA_TYPE): GetMediaType fills one caller buffer with the record
// followed by its format block, pbFormat pointing into that buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/unknown.h"
#include "platform/media/media_sample.h"
#include "platform/media/wave_format.h"

using WM_MEDIA_TYPE = AM_MEDIA_TYPE;
using QWORD = std::uint64_t;
using WORD = std::uint16_t;

enum WMT_ATTR_DATATYPE : std::int32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_STATUS : std::int32_t {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_INDEX_PROGRESS = 5,
    WMT_CLOSED = 11,
    WMT_STARTED = 9,
};

// The version of a profile made by CreateEmptyProfile.
inline constexpr DWORD WMT_VER_9_0 = 0x90000;

// Format types and subtypes of the runtime's codecs.
inline constexpr GUID WMFORMAT_WaveFormatEx = FORMAT_WaveFormatEx;
inline constexpr GUID WMFORMAT_VideoInfo = platform::com::guidOf("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID WMMEDIATYPE_Audio = MEDIATYPE_Audio;
inline constexpr GUID WMMEDIATYPE_Video = platform::com::guidOf("73646976-0000-0010-8000-00AA00389B71");
// Audio of wave tag 0x161 and video of four-character code "WMV2".
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = platform::com::guidOf("00000161-0000-0010-8000-00AA00389B71");
inline constexpr GUID WMMEDIASUBTYPE_WMV2 = platform::com::guidOf("32564D57-0000-0010-8000-00AA00389B71");
inline constexpr WORD kWaveFormatWMAudio2 = 0x0161;

// The bitmap header inside a video-info format block.
struct WM_BITMAPINFOHEADER {
    DWORD biSize = sizeof(WM_BITMAPINFOHEADER);
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct WM_RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct WMVIDEOINFOHEADER {
    WM_RECT rcSource;
    WM_RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    std::int64_t AvgTimePerFrame = 0;
    WM_BITMAPINFOHEADER bmiHeader;
};

struct IWMMediaProps : IUnknown {
    VEXIL_INTERFACE_ID(IWMMediaProps, "96406BCE-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IUnknown;
    // With a null type: the bytes needed in *size. Else fills the buffer;
    // ASF_E_BUFFERTOOSMALL when *size is short of it.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* type) = 0;

protected:
    ~IWMMediaProps() = default;
};

struct IWMInputMediaProps : IWMMediaProps {
    VEXIL_INTERFACE_ID(IWMInputMediaProps, "96406BD5-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IWMMediaProps;

protected:
    ~IWMInputMediaProps() = default;
};

struct IWMStreamConfig : IUnknown {
    VEXIL_INTERFACE_ID(IWMStreamConfig, "96406BDC-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(WORD* number) = 0;
    virtual HRESULT SetStreamNumber(WORD number) = 0;
    virtual HRESULT SetStreamName(const WCHAR* name) = 0;
    virtual HRESULT SetConnectionName(const WCHAR* name) = 0;

protected:
    ~IWMStreamConfig() = default;
};

struct IWMProfile : IUnknown {
    VEXIL_INTERFACE_ID(IWMProfile, "96406BDB-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    // The stream at an index (0 first) or of a stream number (1 first).
    virtual HRESULT GetStream(DWORD index, IWMStreamConfig** config) = 0;
    virtual HRESULT GetStreamByNumber(WORD number, IWMStreamConfig** config) = 0;
    // Removes the stream of the configuration's number.
    virtual HRESULT RemoveStream(IWMStreamConfig* config) = 0;
    // A copy of the configuration goes into the profile.
    virtual HRESULT AddStream(IWMStreamConfig* config) = 0;
    // Replaces the stream of the configuration's number with a copy of it.
    virtual HRESULT ReconfigStream(IWMStreamConfig* config) = 0;
    // A new configuration of that major type, numbered after the profile's
    // streams; not part of the profile until added.
    virtual HRESULT CreateNewStream(REFGUID type, IWMStreamConfig** config) = 0;

protected:
    ~IWMProfile() = default;
};

struct IWMCodecInfo : IUnknown {
    VEXIL_INTERFACE_ID(IWMCodecInfo, "A970F41E-34DE-4A98-B3BA-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) = 0;
    // A new stream configuration of that codec format.
    virtual HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) = 0;

protected:
    ~IWMCodecInfo() = default;
};

struct IWMCodecInfo2 : IWMCodecInfo {
    VEXIL_INTERFACE_ID(IWMCodecInfo2, "AA65E273-B686-4056-91EC-56584C4D4544");
    using InterfaceBase = IWMCodecInfo;
    // With a null name: the length with the terminator in *length.
    virtual HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* length) = 0;

protected:
    ~IWMCodecInfo2() = default;
};

struct IWMCodecInfo3 : IWMCodecInfo2 {
    VEXIL_INTERFACE_ID(IWMCodecInfo3, "7E51F487-4D93-4F98-8AB4-27D0565ADC51");
    using InterfaceBase = IWMCodecInfo2;
    // "_PASSESUSED" (double word) and "_VBRENABLED" (boolean, 4 bytes).
    virtual HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                               WMT_ATTR_DATATYPE dataType, const BYTE* value,
                                               DWORD size) = 0;

protected:
    ~IWMCodecInfo3() = default;
};

struct IWMProfileManager : IUnknown {
    VEXIL_INTERFACE_ID(IWMProfileManager, "D16679F2-6CA0-472D-8D31-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT CreateEmptyProfile(DWORD version, IWMProfile** profile) = 0;
    // The profile as XML text. With a null text: the length in characters,
    // terminator included, in *length.
    virtual HRESULT SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) = 0;

protected:
    ~IWMProfileManager() = default;
};

struct INSSBuffer : IUnknown {
    VEXIL_INTERFACE_ID(INSSBuffer, "E1CD3524-03D7-11D2-9EED-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;

protected:
    ~INSSBuffer() = default;
};

struct IWMHeaderInfo : IUnknown {
    VEXIL_INTERFACE_ID(IWMHeaderInfo, "96406BDA-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IUnknown;
    // Stream 0 is the file-level header.
    virtual HRESULT SetAttribute(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                 WORD length) = 0;

protected:
    ~IWMHeaderInfo() = default;
};

struct IWMHeaderInfo3 : IWMHeaderInfo {
    VEXIL_INTERFACE_ID(IWMHeaderInfo3, "15CC68E3-27CC-4ECD-B222-56584C4D4544");
    using InterfaceBase = IWMHeaderInfo;
    virtual HRESULT AddAttribute(WORD stream, const WCHAR* name, WORD* index, WMT_ATTR_DATATYPE type,
                                 WORD language, const BYTE* value, DWORD length) = 0;

protected:
    ~IWMHeaderInfo3() = default;
};

struct IWMWriter : IUnknown {
    VEXIL_INTERFACE_ID(IWMWriter, "96406BD4-2B2B-11D3-B36B-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT SetOutputFilename(const WCHAR* name) = 0;
    virtual HRESULT GetInputCount(DWORD* count) = 0;
    virtual HRESULT GetInputProps(DWORD input, IWMInputMediaProps** props) = 0;
    virtual HRESULT SetInputProps(DWORD input, IWMInputMediaProps* props) = 0;
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT EndWriting() = 0;
    virtual HRESULT AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    // `time` in 100-ns units, the time of the sample's first frame.
    virtual HRESULT WriteSample(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) = 0;

protected:
    ~IWMWriter() = default;
};

// Reached from a writer by QueryInterface; answers IWMHeaderInfo3.
struct IWMWriterAdvanced2 : IUnknown {
    VEXIL_INTERFACE_ID(IWMWriterAdvanced2, "962DC1EC-C046-4DB8-9CC7-56584C4D4544");
    using InterfaceBase = IUnknown;

protected:
    ~IWMWriterAdvanced2() = default;
};

struct IWMStatusCallback : IUnknown {
    VEXIL_INTERFACE_ID(IWMStatusCallback, "6D7CDC70-9888-11D3-8EDC-56584C4D4544");
    using InterfaceBase = IUnknown;
    virtual HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value,
                             void* context) = 0;

protected:
    ~IWMStatusCallback() = default;
};

struct IWMIndexer : IUnknown {
    VEXIL_INTERFACE_ID(IWMIndexer, "6D7CDC71-9888-11D3-8EDC-56584C4D4544");
    using InterfaceBase = IUnknown;
    // Rewrites the file with its index on a thread of its own; the callback
    // hears WMT_STARTED, progress, then WMT_CLOSED or WMT_ERROR.
    virtual HRESULT StartIndexing(const WCHAR* url, IWMStatusCallback* callback, void* context) = 0;
    virtual HRESULT Cancel() = 0;

protected:
    ~IWMIndexer() = default;
};

inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07F0u);
inline constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
inline constexpr HRESULT NS_E_NO_STREAM = static_cast<HRESULT>(0xC00D002Fu);
inline constexpr HRESULT NS_E_FILE_OPEN_FAILED = static_cast<HRESULT>(0xC00D001Du);

// One sample of `bytes` bytes copied from `data`, written to an input of
// the writer (the first by default) at `time` (100-ns units) with no flags.
inline HRESULT WriteWmSample(IWMWriter* writer, const void* data, DWORD bytes, QWORD time,
                             DWORD input = 0) {
    INSSBuffer* sample = nullptr;
    HRESULT hr = writer->AllocateSample(bytes, &sample);
    BYTE* buffer = nullptr;
    if (SUCCEEDED(hr))
        hr = sample->GetBuffer(&buffer);
    if (SUCCEEDED(hr)) {
        std::memcpy(buffer, data, bytes);
        hr = sample->SetLength(bytes);
    }
    if (SUCCEEDED(hr))
        hr = writer->WriteSample(input, time, 0, sample);
    if (sample != nullptr)
        sample->Release();
    return hr;
}

// The runtime's entry points.
using WMCreateProfileManagerFn = HRESULT (*)(IWMProfileManager** manager);
using WMCreateWriterFn = HRESULT (*)(IUnknown* certificate, IWMWriter** writer);
using WMCreateIndexerFn = HRESULT (*)(IWMIndexer** indexer);
