// Profiles, stream configurations, codec information and the profile
// manager of the runtime library.
#include <cstring>
#include <string>

#include "platform/system/text.h"
#include "wmvcore/wmvcore_internal.h"

namespace wmvcore {

// The held copy owns its format bytes in `format`, and the structure's own pointers stay null, so
// nothing in it refers to the caller's memory after the call. `WriteFlat` sets the format pointer
// again for whoever receives the type.
void HeldMediaType::Assign(const WM_MEDIA_TYPE& from) {
    type = from;
    // The interface pointer is dropped because no reference is taken on it here; a kept one could
    // outlive its object.
    type.pUnk = nullptr;
    // With a null `pbFormat` both ends of the range are null and the format becomes empty,
    // whatever `cbFormat` claimed. The next line therefore restates the length from the bytes
    // actually held.
    format.assign(from.pbFormat, from.pbFormat + (from.pbFormat != nullptr ? from.cbFormat : 0));
    type.cbFormat = static_cast<ULONG>(format.size());
    type.pbFormat = nullptr;
}

// Works in two calls: with a null `out` it answers the size needed, and with a buffer it writes
// the structure and the format bytes behind it in one block. A buffer that is too small is left
// untouched and `size` receives the length to retry with.
HRESULT HeldMediaType::WriteFlat(WM_MEDIA_TYPE* out, DWORD* size) const {
    if (size == nullptr)
        return E_POINTER;
    const DWORD need = FlatSize();
    if (out == nullptr) {
        *size = need;
        return S_OK;
    }
    if (*size < need) {
        *size = need;
        return ASF_E_BUFFERTOOSMALL;
    }
    *out = type;
    BYTE* block = reinterpret_cast<BYTE*>(out) + sizeof(WM_MEDIA_TYPE);
    if (!format.empty())
        std::memcpy(block, format.data(), format.size());
    out->cbFormat = static_cast<ULONG>(format.size());
    // The pointer leads into the caller's own buffer, so a bytewise copy of the block to another
    // address still points at the first one.
    out->pbFormat = format.empty() ? nullptr : block;
    *size = need;
    return S_OK;
}

// A format may be two bytes short of the structure, which leaves out the trailing `cbSize`.
// Callers must not read that field without checking the length of `format` first. The pointer lies
// inside `format` and goes stale once that is reassigned.
const WAVEFORMATEX* HeldMediaType::Wave() const {
    if (type.formattype != WMFORMAT_WaveFormatEx || format.size() < sizeof(WAVEFORMATEX) - 2)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(format.data());
}

// Unlike the audio form, this one must hold the whole structure. Null means another format type or
// too few bytes, and the caller then has to treat the format as unknown.
const WMVIDEOINFOHEADER* HeldMediaType::VideoInfo() const {
    if (type.formattype != WMFORMAT_VideoInfo || format.size() < sizeof(WMVIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const WMVIDEOINFOHEADER*>(format.data());
}

// ---- Stream configuration

HRESULT StreamConfig::GetStreamType(GUID* type) {
    if (type == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *type = m_streamType;
    return S_OK;
}

HRESULT StreamConfig::GetStreamNumber(WORD* number) {
    if (number == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *number = m_number;
    return S_OK;
}

HRESULT StreamConfig::SetStreamNumber(WORD number) {
    // Stream numbers of a file run from 1 to 63.
    if (number < 1 || number > 63)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // Only the range is checked here. Whether the number is still free in a profile is decided by
    // `Profile::AddStream`.
    m_number = number;
    return S_OK;
}

HRESULT StreamConfig::SetStreamName(const WCHAR* name) {
    if (name == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    m_name = name;
    return S_OK;
}

HRESULT StreamConfig::SetConnectionName(const WCHAR* name) {
    if (name == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    m_connection = name;
    return S_OK;
}

HRESULT StreamConfig::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) {
    std::lock_guard guard(m_lock);
    // The lock covers a single call, so the type can change between asking for the size and
    // fetching the data. A longer format then gives ASF_E_BUFFERTOOSMALL with the new size, and
    // the caller has to ask again.
    return m_media.WriteFlat(type, size);
}

HRESULT StreamConfig::SetMediaType(WM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    if (type->majortype != m_streamType)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // `Assign` takes its own copy of the format block, so the caller may free or reuse its buffer
    // afterwards.
    m_media.Assign(*type);
    return S_OK;
}

// All five fields are copied under one lock, so the result is consistent. The profile methods take
// this copy before locking themselves: no method here acquires a profile's lock while holding a
// configuration's, whereas `GetStream` nests them the other way round.
StreamConfig::Data StreamConfig::Snapshot() const {
    std::lock_guard guard(m_lock);
    return Data{m_streamType, m_number, m_name, m_connection, m_media};
}

// Replaces every field at once without the checks of the setters, the stream type included. The
// data must already be consistent, as it is when it comes from a profile's list.
void StreamConfig::Restore(const Data& data) {
    std::lock_guard guard(m_lock);
    m_streamType = data.streamType;
    m_number = data.number;
    m_name = data.name;
    m_connection = data.connection;
    m_media = data.media;
}

// Gives null for another implementation of the interface as well as for a null pointer, so callers
// need one test for both. No reference is added; the result lives as long as the caller's own.
StreamConfig* OwnStreamConfig(IWMStreamConfig* config) {
    return config != nullptr ? dynamic_cast<StreamConfig*>(config) : nullptr;
}

Profile* OwnProfile(IWMProfile* profile) {
    return profile != nullptr ? dynamic_cast<Profile*>(profile) : nullptr;
}

namespace {

// The caller gets a new object filled from the data, never a view of the profile's entry. Changes
// made to it reach the profile only through `ReconfigStream`.
HRESULT HandOutConfig(const StreamConfig::Data& data, IWMStreamConfig** config) {
    auto made = platform::com::MakeComObject<StreamConfig>(data.streamType);
    if (!made)
        return E_OUTOFMEMORY;
    made->Restore(data);
    *config = made.Detach();
    return S_OK;
}

}  // namespace

// ---- Profile

HRESULT Profile::GetStreamCount(DWORD* count) {
    if (count == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *count = static_cast<DWORD>(m_streams.size());
    return S_OK;
}

HRESULT Profile::GetStream(DWORD index, IWMStreamConfig** config) {
    if (config == nullptr)
        return E_POINTER;
    *config = nullptr;
    std::lock_guard guard(m_lock);
    // The index is the position in the list, so removing a stream shifts those after it down by
    // one. Use the stream number to keep hold of a particular stream.
    if (index >= m_streams.size())
        return E_INVALIDARG;
    return HandOutConfig(m_streams[index], config);
}

HRESULT Profile::GetStreamByNumber(WORD number, IWMStreamConfig** config) {
    if (config == nullptr)
        return E_POINTER;
    *config = nullptr;
    std::lock_guard guard(m_lock);
    for (const auto& s : m_streams) {
        if (s.number == number)
            return HandOutConfig(s, config);
    }
    return NS_E_NO_STREAM;
}

// The stream is found by number alone. The configuration need not be the object that was added,
// and its other fields are not compared.
HRESULT Profile::RemoveStream(IWMStreamConfig* config) {
    StreamConfig* own = OwnStreamConfig(config);
    if (own == nullptr)
        return E_INVALIDARG;
    const WORD number = own->Snapshot().number;
    std::lock_guard guard(m_lock);
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if (it->number == number) {
            m_streams.erase(it);
            return S_OK;
        }
    }
    return NS_E_NO_STREAM;
}

HRESULT Profile::AddStream(IWMStreamConfig* config) {
    StreamConfig* own = OwnStreamConfig(config);
    if (own == nullptr)
        return E_INVALIDARG;
    StreamConfig::Data data = own->Snapshot();
    // `Restore` can set a configuration without checks, so the pairing of major type and stream
    // type is tested again here, and 0 is refused as lying below the valid numbers.
    if (data.number == 0 || data.media.type.majortype != data.streamType)
        return NS_E_INVALID_REQUEST;
    std::lock_guard guard(m_lock);
    // Numbers must stay unique within the list, since lookup, removal and reconfiguration all stop
    // at the first match.
    for (const auto& s : m_streams) {
        if (s.number == data.number)
            return NS_E_INVALID_REQUEST;
    }
    m_streams.push_back(std::move(data));
    return S_OK;
}

// Overwrites the entry with the same number in place, so its index stays as it was. The number is
// the key: if it was changed after the configuration was handed out, another entry is replaced or
// NS_E_NO_STREAM comes back.
HRESULT Profile::ReconfigStream(IWMStreamConfig* config) {
    StreamConfig* own = OwnStreamConfig(config);
    if (own == nullptr)
        return E_INVALIDARG;
    StreamConfig::Data data = own->Snapshot();
    std::lock_guard guard(m_lock);
    for (auto& s : m_streams) {
        if (s.number == data.number) {
            s = std::move(data);
            return S_OK;
        }
    }
    return NS_E_NO_STREAM;
}

// The new configuration is not part of the profile until `AddStream` is called with it. Two calls
// with no `AddStream` between them therefore give the same stream number.
HRESULT Profile::CreateNewStream(REFGUID type, IWMStreamConfig** config) {
    if (config == nullptr)
        return E_POINTER;
    *config = nullptr;
    if (type != WMMEDIATYPE_Audio && type != WMMEDIATYPE_Video)
        return E_INVALIDARG;
    StreamConfig::Data data;
    data.streamType = type;
    {
        std::lock_guard guard(m_lock);
        WORD next = 1;
        // Takes one more than the highest number in use and does not fill gaps: streams 1 and 4
        // give 5, and an empty profile gives 1. Once 63 is taken the request fails, even if lower
        // numbers are free.
        for (const auto& s : m_streams)
            next = std::max<WORD>(next, static_cast<WORD>(s.number + 1));
        if (next > 63)
            return NS_E_INVALID_REQUEST;
        data.number = next;
    }
    // The major type has to match the stream type for `AddStream` to accept the configuration. The
    // format itself is still to be set.
    data.media.type.majortype = type;
    return HandOutConfig(data, config);
}

// Returns a copy, so `SaveProfileXml` can walk the streams without holding the lock while the
// profile changes.
std::vector<StreamConfig::Data> Profile::Streams() const {
    std::lock_guard guard(m_lock);
    return m_streams;
}

// ---- Codec tables

const std::vector<AudioCodecFormat>& AudioFormats() {
    // What the encoder takes: 1 or 2 channels at these rates, constant bit rate.
    static const std::vector<AudioCodecFormat> table = {
        {48000, 2, 192000}, {48000, 2, 160000}, {48000, 2, 128000},
        {44100, 2, 192000}, {44100, 2, 160000}, {44100, 2, 128000}, {44100, 2, 96000}, {44100, 2, 64000},
        {44100, 1, 64000},  {44100, 1, 48000},
        {32000, 2, 64000},  {32000, 2, 48000},
        {22050, 2, 48000},  {22050, 2, 32000},  {22050, 1, 32000},
    };
    return table;
}

// The position in this table, as in the audio one, is the format index callers pass to
// `GetCodecFormat`. Reordering entries changes what a given index means.
const std::vector<VideoCodecFormat>& VideoFormats() {
    static const std::vector<VideoCodecFormat> table = {{1000000}, {500000}, {250000}};
    return table;
}

void FillAudioFormatType(const AudioCodecFormat& f, HeldMediaType* out) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = kWaveFormatWMAudio2;
    wave.nChannels = f.channels;
    wave.nSamplesPerSec = f.rate;
    wave.nAvgBytesPerSec = f.bitsPerSecond / 8;
    // The bytes that 2048 samples take at this bit rate, rounded down: 128000 bits at 44100 Hz
    // give 16000 * 2048 / 44100 = 743. The multiplication has to come first, since 16000 / 44100
    // alone would be 0.
    wave.nBlockAlign = static_cast<WORD>(f.bitsPerSecond / 8 * 2048 / f.rate);
    wave.wBitsPerSample = 16;
    wave.cbSize = 0;
    // The reset also clears both pointers, which keeps the rule `Assign` sets. As `format` is
    // filled directly below, `cbFormat` has to be set by hand.
    out->type = WM_MEDIA_TYPE{};
    out->type.majortype = WMMEDIATYPE_Audio;
    out->type.subtype = WMMEDIASUBTYPE_WMAudioV8;
    out->type.bFixedSizeSamples = TRUE;
    out->type.bTemporalCompression = FALSE;
    out->type.lSampleSize = wave.nBlockAlign;
    out->type.formattype = WMFORMAT_WaveFormatEx;
    const auto* bytes = reinterpret_cast<const BYTE*>(&wave);
    out->format.assign(bytes, bytes + sizeof(WAVEFORMATEX));
    out->type.cbFormat = static_cast<ULONG>(out->format.size());
}

void FillVideoFormatType(const VideoCodecFormat& f, HeldMediaType* out) {
    WMVIDEOINFOHEADER info{};
    info.dwBitRate = f.bitsPerSecond;
    // Counted in units of 100 ns, so 30 frames a second give 333333, with the fraction cut off.
    info.AvgTimePerFrame = 10000000 / 30;
    info.bmiHeader.biCompression = 0x32564D57;  // "WMV2"
    info.bmiHeader.biBitCount = 24;
    // Width and height stay open (0) until the writer's user sets them.
    out->type = WM_MEDIA_TYPE{};
    out->type.majortype = WMMEDIATYPE_Video;
    out->type.subtype = WMMEDIASUBTYPE_WMV2;
    // Compressed frames differ in length, so no sample size is stated and `lSampleSize` stays 0
    // from the reset.
    out->type.bFixedSizeSamples = FALSE;
    out->type.bTemporalCompression = TRUE;
    out->type.formattype = WMFORMAT_VideoInfo;
    const auto* bytes = reinterpret_cast<const BYTE*>(&info);
    out->format.assign(bytes, bytes + sizeof(info));
    out->type.cbFormat = static_cast<ULONG>(out->format.size());
}

// ---- Profile text

namespace {

// Each character is replaced in a single pass, so an ampersand brought in by a replacement is not
// escaped again: a<b&c becomes a&lt;b&amp;c. Going byte by byte works because the bytes of a
// multi-byte UTF-8 character never equal these ASCII signs. The apostrophe can stay, as `Attr`
// quotes with double quotes.
std::string EscapeXml(const std::u16string& text) {
    std::string out;
    for (char c : platform::text::toUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The value goes in as given, so free text must pass through `EscapeXml` first; numbers and GUIDs
// need no escaping. The leading space lets calls be chained straight after an element name.
std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + value + "\"";
}

std::string Num(std::int64_t v) { return std::to_string(v); }

}  // namespace

// The text is assembled as UTF-8 and converted once at the end, with the streams in the profile's
// order.
std::u16string SaveProfileXml(const Profile& profile) {
    std::string xml = "<profile" + Attr("version", Num(profile.Version())) + Attr("storageformat", "1") +
                      Attr("name", "") + Attr("description", "") + ">\n";
    for (const auto& s : profile.Streams()) {
        const std::string major = platform::com::formatGuid(s.streamType);
        std::string bitrate = "0";
        // Audio states bytes a second, so 16000 becomes 128000; widening before the multiplication
        // keeps a large value from wrapping at 32 bits. A stream whose format is neither kind
        // keeps "0" and gets no format element below.
        if (const WAVEFORMATEX* w = s.media.Wave())
            bitrate = Num(static_cast<std::int64_t>(w->nAvgBytesPerSec) * 8);
        else if (const WMVIDEOINFOHEADER* v = s.media.VideoInfo())
            bitrate = Num(v->dwBitRate);
        xml += " <streamconfig" + Attr("majortype", major) + Attr("streamnumber", Num(s.number)) +
               Attr("streamname", EscapeXml(s.name)) + Attr("inputname", EscapeXml(s.connection)) +
               Attr("bitrate", bitrate) + ">\n";
        xml += "  <wmmediatype" + Attr("subtype", platform::com::formatGuid(s.media.type.subtype)) +
               Attr("bfixedsizesamples", Num(s.media.type.bFixedSizeSamples)) +
               Attr("btemporalcompression", Num(s.media.type.bTemporalCompression)) +
               Attr("lsamplesize", Num(s.media.type.lSampleSize)) + ">\n";
        // `cbSize` is not read, because `Wave` also accepts a format that ends before it.
        if (const WAVEFORMATEX* w = s.media.Wave()) {
            xml += "   <waveformatex" + Attr("wFormatTag", Num(w->wFormatTag)) + Attr("nChannels", Num(w->nChannels)) +
                   Attr("nSamplesPerSec", Num(w->nSamplesPerSec)) +
                   Attr("nAvgBytesPerSec", Num(w->nAvgBytesPerSec)) + Attr("nBlockAlign", Num(w->nBlockAlign)) +
                   Attr("wBitsPerSample", Num(w->wBitsPerSample)) + "/>\n";
        } else if (const WMVIDEOINFOHEADER* v = s.media.VideoInfo()) {
            xml += "   <videoinfoheader" + Attr("dwbitrate", Num(v->dwBitRate)) +
                   Attr("avgtimeperframe", Num(v->AvgTimePerFrame)) + ">\n";
            // The compression code is written as a decimal number, so 0x32564D57 appears as
            // 844516695.
            xml += "    <bitmapinfoheader" + Attr("biwidth", Num(v->bmiHeader.biWidth)) +
                   Attr("biheight", Num(v->bmiHeader.biHeight)) + Attr("bibitcount", Num(v->bmiHeader.biBitCount)) +
                   Attr("bicompression", Num(v->bmiHeader.biCompression)) + "/>\n";
            xml += "   </videoinfoheader>\n";
        }
        xml += "  </wmmediatype>\n </streamconfig>\n";
    }
    xml += "</profile>\n";
    return platform::text::fromUtf8(xml);
}

// ---- Profile manager and codec information

namespace {

// The filter a caller sets before listing formats. These defaults, one pass at constant bit rate,
// make the whole table visible.
struct CodecSettings {
    DWORD passes = 1;
    BOOL vbr = FALSE;
};

// One object serves both interfaces and keeps one filter for audio and one for video. A setting
// lasts until it is changed, so the formats listed depend on the earlier
// `SetCodecEnumerationSetting` calls.
class ProfileManager final : public platform::com::ComObject<ProfileManager, IWMProfileManager, IWMCodecInfo3> {
public:
    static constexpr bool kAggregatable = false;

    HRESULT CreateEmptyProfile(DWORD version, IWMProfile** profile) override {
        if (profile == nullptr)
            return E_POINTER;
        *profile = nullptr;
        auto made = platform::com::MakeComObject<Profile>(version);
        if (!made)
            return E_OUTOFMEMORY;
        *profile = made.Detach();
        return S_OK;
    }

    // The length counts characters including the closing null, not bytes. The text is built anew
    // on every call, so a profile that grew after the size was asked gives ASF_E_BUFFERTOOSMALL
    // and the new length.
    HRESULT SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) override {
        Profile* own = OwnProfile(profile);
        if (own == nullptr || length == nullptr)
            return E_INVALIDARG;
        const std::u16string xml = SaveProfileXml(*own);
        const DWORD need = static_cast<DWORD>(xml.size() + 1);
        if (text == nullptr) {
            *length = need;
            return S_OK;
        }
        if (*length < need) {
            *length = need;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(text, xml.c_str(), need * sizeof(WCHAR));
        *length = need;
        return S_OK;
    }

    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override {
        if (count == nullptr)
            return E_POINTER;
        if (type != WMMEDIATYPE_Audio && type != WMMEDIATYPE_Video)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }

    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
        if (count == nullptr)
            return E_POINTER;
        // This lookup also validates the arguments: an unknown media type or a codec index other
        // than 0 gives null.
        CodecSettings* settings = Settings(type, codec);
        if (settings == nullptr)
            return E_INVALIDARG;
        // The encoders write constant bit rates only, in one pass.
        if (settings->vbr || settings->passes != 1)
            *count = 0;
        else
            *count = static_cast<DWORD>(type == WMMEDIATYPE_Audio ? AudioFormats().size() : VideoFormats().size());
        // A filter that matches nothing is a success with a count of 0, not an error. After
        // _PASSESUSED is set to 2, for example, the count is 0 and `GetCodecFormat` refuses every
        // index.
        return S_OK;
    }

    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override {
        if (config == nullptr)
            return E_POINTER;
        *config = nullptr;
        DWORD count = 0;
        // Going through the count applies the same argument checks and the current filter, and it
        // bounds the index before the tables are read.
        if (const HRESULT hr = GetCodecFormatCount(type, codec, &count); FAILED(hr))
            return hr;
        if (format >= count)
            return E_INVALIDARG;
        StreamConfig::Data data;
        // No stream number is chosen here. Before adding the result to a profile, the caller sets
        // one that is still free there.
        data.streamType = type;
        if (type == WMMEDIATYPE_Audio)
            FillAudioFormatType(AudioFormats()[format], &data.media);
        else
            FillVideoFormatType(VideoFormats()[format], &data.media);
        auto made = platform::com::MakeComObject<StreamConfig>(type);
        if (!made)
            return E_OUTOFMEMORY;
        made->Restore(data);
        *config = made.Detach();
        return S_OK;
    }

    HRESULT GetCodecName(REFGUID type, DWORD codec, WCHAR* name, DWORD* length) override {
        if (length == nullptr)
            return E_POINTER;
        if (Settings(type, codec) == nullptr)
            return E_INVALIDARG;
        const std::u16string text = type == WMMEDIATYPE_Audio ? u"Windows Media Audio 2" : u"Windows Media Video 8";
        // Both names have 21 characters, so 22 are asked for with the closing null.
        const DWORD need = static_cast<DWORD>(text.size() + 1);
        if (name == nullptr) {
            *length = need;
            return S_OK;
        }
        if (*length < need) {
            *length = need;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(name, text.c_str(), need * sizeof(WCHAR));
        *length = need;
        return S_OK;
    }

    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE dataType,
                                       const BYTE* value, DWORD size) override {
        if (name == nullptr || value == nullptr)
            return E_POINTER;
        CodecSettings* settings = Settings(type, codec);
        if (settings == nullptr)
            return E_INVALIDARG;
        const std::u16string_view key(name);
        // A longer value is accepted, but only its first four bytes are read. They are copied out
        // because a byte pointer need not be aligned for a 32-bit read.
        if (size < 4 || (dataType != WMT_TYPE_DWORD && dataType != WMT_TYPE_BOOL))
            return E_INVALIDARG;
        std::uint32_t v = 0;
        std::memcpy(&v, value, 4);
        if (key == u"_PASSESUSED" && dataType == WMT_TYPE_DWORD) {
            // Any number is stored without complaint; a value other than 1 shows up later as an
            // empty format list.
            settings->passes = v;
            return S_OK;
        }
        if (key == u"_VBRENABLED" && dataType == WMT_TYPE_BOOL) {
            settings->vbr = v != 0 ? TRUE : FALSE;
            return S_OK;
        }
        // An unknown name and a known name with the wrong data type end here alike, and the
        // settings stay unchanged.
        return E_INVALIDARG;
    }

private:
    // The pointer leads into this object, so a write through it changes the filter for later
    // calls. Codec 0 is the only index, in line with the count of 1 that `GetCodecInfoCount`
    // gives.
    CodecSettings* Settings(REFGUID type, DWORD codec) {
        if (codec != 0)
            return nullptr;
        if (type == WMMEDIATYPE_Audio)
            return &m_audio;
        if (type == WMMEDIATYPE_Video)
            return &m_video;
        return nullptr;
    }

    CodecSettings m_audio;
    CodecSettings m_video;
};

}  // namespace

}  // namespace wmvcore

// C linkage and default visibility keep the plain name exported, so the function can be found by
// name even in a library built with hidden symbols. The codec information interface is reached by
// querying the returned manager for it.
extern "C" __attribute__((visibility("default"))) HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    if (manager == nullptr)
        return E_POINTER;
    *manager = nullptr;
    auto made = platform::com::MakeComObject<wmvcore::ProfileManager>();
    if (!made)
        return E_OUTOFMEMORY;
    *manager = made.Detach();
    return S_OK;
}
