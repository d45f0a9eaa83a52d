// The media kit's sample and allocator contracts: IMediaSample and
// IMediaSample2 (one buffer of media with times and marks), IMemAllocator
// (a pool that hands samples out), AM_MEDIA_TYPE with the owning CMediaType,
// the audio type GUIDs and the kit's status codes, plus CMediaSample, the
// plain sample base that a pool's own sample class derives from. Samples are
// reference counted and may be handed between threads; one sample's fields
// are used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"
#include "platform/system/win_scalars.h"

using REFERENCE_TIME = std::int64_t;  // 100-ns units
using LONGLONG = std::int64_t;

// Status codes of the media kit.
inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);

inline constexpr GUID MEDIATYPE_Audio = platform::com::guidOf("73647561-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_PCM = platform::com::guidOf("00000001-0000-0010-8000-00AA00389B71");
inline constexpr GUID FORMAT_WaveFormatEx = platform::com::guidOf("05589F81-C356-11CE-BF01-00AA0055595A");

struct AM_MEDIA_TYPE {
    GUID majortype{};
    GUID subtype{};
    BOOL bFixedSizeSamples = TRUE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype{};
    IUnknown* pUnk = nullptr;
    ULONG cbFormat = 0;
    BYTE* pbFormat = nullptr;
};

// A media type that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() = default;
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType() = default;

    // A zeroed format block of that many bytes; null when it cannot be had.
    BYTE* AllocFormatBuffer(ULONG length);
    // The format block as a wave format, or null when it is too short for one.
    const WAVEFORMATEX* WaveFormat() const;

private:
    std::vector<BYTE> m_format;
    WAVEFORMATEX m_wave{};  // aligned copy for WaveFormat()
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

struct IMediaSample : IUnknown {
    VEXIL_INTERFACE_ID(IMediaSample, "56A8689A-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Null start clears the times.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;

protected:
    ~IMediaSample() = default;
};

struct IMediaSample2 : IMediaSample {
    VEXIL_INTERFACE_ID(IMediaSample2, "36B73884-C2C8-11CF-8B46-00805F6CEF60");
    // The sample's flag words as raw bytes: flags, type-specific flags, stream id.
    virtual HRESULT GetProperties(DWORD size, BYTE* properties) = 0;
    virtual HRESULT SetProperties(DWORD size, const BYTE* properties) = 0;

protected:
    ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
    VEXIL_INTERFACE_ID(IMemAllocator, "56A8689C-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

protected:
    ~IMemAllocator() = default;
};

// The plain sample: a buffer it does not own, its data length, times, marks
// and media type. At a count of 0 it goes back to its allocator.
class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(IMemAllocator* allocator, BYTE* buffer, LONG size);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override { return m_size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override { return (m_flags & kSyncPoint) ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override { return (m_flags & kPreroll) ? S_OK : S_FALSE; }
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override { return m_actual; }
    // E_FAIL for a negative length or one above the buffer.
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override { return (m_flags & kDiscontinuity) ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT GetProperties(DWORD size, BYTE* properties) override;
    HRESULT SetProperties(DWORD size, const BYTE* properties) override;

    ULONG RefCount() const { return m_refs.load(); }

protected:
    static constexpr DWORD kSyncPoint = 0x1;
    static constexpr DWORD kPreroll = 0x2;
    static constexpr DWORD kDiscontinuity = 0x4;
    static constexpr DWORD kTimeValid = 0x10;
    static constexpr DWORD kStopValid = 0x100;
    static constexpr DWORD kMediaTimeValid = 0x20;
    static constexpr DWORD kTypeChanged = 0x40;

    // What Release does at 0: flags and type cleared, the sample handed back.
    void ResetForReturn();
    IMemAllocator* Allocator() const { return m_allocator; }

    std::atomic<ULONG> m_refs{0};
    IMemAllocator* m_allocator;  // not counted: the allocator owns its samples
    BYTE* m_buffer;
    LONG m_size;
    LONG m_actual;
    DWORD m_flags = 0;
    DWORD m_typeFlags = 0;
    DWORD m_streamId = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaEnd = 0;
    CMediaType m_type;
};
