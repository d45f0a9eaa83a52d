// What the runtime library's sources share: a media type held with its format
// block, the stream configuration object and the profile object.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/wm_runtime.h"

namespace wmvcore {

// A media type and its format block, both owned.
struct HeldMediaType {
    WM_MEDIA_TYPE type{};
    std::vector<BYTE> format;

    void Assign(const WM_MEDIA_TYPE& from);
    DWORD FlatSize() const { return static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + format.size()); }
    // The record followed by its format block, pbFormat pointing into it.
    HRESULT WriteFlat(WM_MEDIA_TYPE* out, DWORD* size) const;
    const WAVEFORMATEX* Wave() const;
    const WMVIDEOINFOHEADER* VideoInfo() const;
};

class StreamConfig final
    : public platform::com::ComObject<StreamConfig, IWMStreamConfig, IWMMediaProps> {
public:
    static constexpr bool kAggregatable = false;
    explicit StreamConfig(const GUID& streamType) : m_streamType(streamType) {}

    HRESULT GetStreamType(GUID* type) override;
    HRESULT GetStreamNumber(WORD* number) override;
    HRESULT SetStreamNumber(WORD number) override;
    HRESULT SetStreamName(const WCHAR* name) override;
    HRESULT SetConnectionName(const WCHAR* name) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    HRESULT SetMediaType(WM_MEDIA_TYPE* type) override;

    struct Data {
        GUID streamType{};
        WORD number = 0;
        std::u16string name;
        std::u16string connection;
        HeldMediaType media;
    };
    Data Snapshot() const;
    void Restore(const Data& data);

private:
    mutable std::mutex m_lock;
    GUID m_streamType;
    WORD m_number = 0;
    std::u16string m_name;
    std::u16string m_connection;
    HeldMediaType m_media;
};

class Profile final : public platform::com::ComObject<Profile, IWMProfile> {
public:
    static constexpr bool kAggregatable = false;
    explicit Profile(DWORD version) : m_version(version) {}

    HRESULT GetStreamCount(DWORD* count) override;
    HRESULT GetStream(DWORD index, IWMStreamConfig** config) override;
    HRESULT GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
    HRESULT RemoveStream(IWMStreamConfig* config) override;
    HRESULT AddStream(IWMStreamConfig* config) override;
    HRESULT ReconfigStream(IWMStreamConfig* config) override;
    HRESULT CreateNewStream(REFGUID type, IWMStreamConfig** config) override;

    DWORD Version() const { return m_version; }
    std::vector<StreamConfig::Data> Streams() const;

private:
    mutable std::mutex m_lock;
    DWORD m_version;
    std::vector<StreamConfig::Data> m_streams;
};

// The profile behind an interface the runtime made; null for another's.
Profile* OwnProfile(IWMProfile* profile);
StreamConfig* OwnStreamConfig(IWMStreamConfig* config);

// The codec tables: one audio codec (wmav2) and one video codec (wmv2).
struct AudioCodecFormat {
    DWORD rate;
    WORD channels;
    DWORD bitsPerSecond;
};
const std::vector<AudioCodecFormat>& AudioFormats();
struct VideoCodecFormat {
    DWORD bitsPerSecond;
};
const std::vector<VideoCodecFormat>& VideoFormats();
void FillAudioFormatType(const AudioCodecFormat& f, HeldMediaType* out);
void FillVideoFormatType(const VideoCodecFormat& f, HeldMediaType* out);

std::u16string SaveProfileXml(const Profile& profile);

}  // namespace wmvcore
