// Reading media files in the system filter graph, over FFmpeg (libavformat,
// libavcodec, libswresample):
// - the file source (CLSID_MediaFileSource, also registered as the ASF
//   reader), which is its own demultiplexer: one output pin per audio and
//   video stream, each offering one compressed type whose format block
//   (MEDIA_CODEC_FORMAT) carries the stream's codec parameters, with
//   seeking (IMediaSeeking on the filter and on each pin) and end of stream;
// - the audio decoder (CLSID_MediaAudioDecoder), registered with the filter
//   mapper so that the graph's intelligent connect finds it: compressed
//   audio in, float or 16/24-bit PCM out at the stream's rate and channel
//   mask;
// - "Default DirectSound Device" (CLSID_DSoundRender), an audio renderer
//   without a device that paces samples by the graph's clock (as fast as
//   they come without one).
// The file's bytes are untrusted: a damaged or hostile file fails with a
// status code, never a crash or a hang.
//
// Loading and connecting run on the thread that drives the graph; each
// source streams from a thread of its own between pause and stop.
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/filter_graph.h"
#include "platform/media/media_seeking.h"

inline constexpr GUID MEDIATYPE_Video = platform::com::guidOf("73646976-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIATYPE_Stream = platform::com::guidOf("E436EB83-524F-11CE-9F53-0020AF0BA770");
// Compressed streams of the file source: the subtype's first field is the
// codec's number, the format block a MEDIA_CODEC_FORMAT.
inline constexpr GUID MEDIASUBTYPE_CodecBase = platform::com::guidOf("00000000-7663-4D46-8A2E-56584C4D4544");
inline constexpr GUID FORMAT_MediaCodec = platform::com::guidOf("5A0E3C41-7D5B-4E0A-9C41-56584C4D4544");

inline constexpr CLSID CLSID_MediaFileSource = platform::com::guidOf("E436EBB5-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_WMAsfReader = platform::com::guidOf("187463A0-5BB7-11D3-ACBE-0080C75E246E");
// The QuickTime reader: the file source under the class the program's
// QuickTime component is known by.
inline constexpr CLSID CLSID_QuickTimeReader = platform::com::guidOf("44BA3F3D-A412-486B-95C9-9D63056E963C");
inline constexpr CLSID CLSID_MediaAudioDecoder = platform::com::guidOf("3F4E2B1A-6C5D-4B8E-9A7F-56584C4D4544");
inline constexpr CLSID CLSID_DSoundRender = platform::com::guidOf("79376820-07D0-11CF-A24D-0020AFD79767");

inline constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x80040241u);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = static_cast<HRESULT>(0x80040248u);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
inline constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = static_cast<HRESULT>(0x00040258u);
inline constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = static_cast<HRESULT>(0x00040257u);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = static_cast<HRESULT>(0x00040242u);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);

struct IFileSourceFilter : IUnknown {
    VEXIL_INTERFACE_ID(IFileSourceFilter, "56A868A6-0AD4-11CE-B03A-0020AF0BA770");
    using InterfaceBase = IUnknown;
    virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    // The name as a task-allocator string the caller frees.
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSourceFilter() = default;
};

// The codec parameters of one compressed stream, followed in the format
// block by `extraBytes` bytes of the codec's own set-up data.
struct MEDIA_CODEC_FORMAT {
    std::uint32_t codecId;
    std::uint32_t codecTag;
    std::int32_t sampleRate;
    std::int32_t channels;
    std::uint64_t channelMask;  // 0: the file names no speakers
    std::int32_t sampleFormat;
    std::int32_t bitsPerCodedSample;
    std::int32_t bitsPerRawSample;
    std::int32_t blockAlign;
    std::int32_t frameSize;
    std::int32_t initialPadding;
    std::int64_t bitRate;
    std::int32_t width;
    std::int32_t height;
    std::int32_t frameRateNum;
    std::int32_t frameRateDen;
    std::uint32_t extraBytes;
    std::uint32_t reserved;
};

// Each sample of a compressed stream holds the packet's bytes followed by
// this trailer: samples the decoder drops from the start and the end of the
// packet's output (encoder delay and padding), and the packet's length.
struct MEDIA_PACKET_TRAILER {
    static constexpr std::uint32_t kMagic = 0x54504B4D;
    std::uint32_t skipStart;
    std::uint32_t discardEnd;
    std::uint32_t packetBytes;
    std::uint32_t magic;
};

namespace platform::media {

// Registers the three filters' classes, and the decoder with the filter
// mapper, for the rest of the process (once; later calls answer the first
// one's status). The system filter graph calls it before it looks for a
// source or a decoder.
HRESULT RegisterMediaFileFilters();

// Registers the file source under CLSID_QuickTimeReader again after it was
// revoked; CO_E_OBJISREG while it is registered.
HRESULT RegisterQuickTimeReaderClass();

// A new, empty file source (load it through IFileSourceFilter).
HRESULT CreateMediaFileSource(IBaseFilter** filter);
// A new file source with the file loaded.
HRESULT OpenMediaFile(const WCHAR* path, IBaseFilter** filter);
// A file source reading the bytes in memory (copied) instead of a file;
// the name given is only what GetCurFile answers.
HRESULT CreateMediaMemorySource(std::span<const std::uint8_t> bytes, const WCHAR* name,
                                IBaseFilter** filter);

}  // namespace platform::media
