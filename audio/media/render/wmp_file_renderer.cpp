/*
 * Encodes the converted audio with the Windows Media Format interfaces, using one IWMWriter per
 * output file. The settings object comes first: Initialise obtains the profile manager,
 * GetCompatibleFormats lists codec formats that suit the file format, SetCodecFormat turns one of
 * them into m_profile, and AddAttribute collects header entries. OpenFile then gives each writer
 * that profile, the input type and the attributes before starting it. WriteFrames passes timed
 * blocks to the started writers, and CloseFile ends them. The profile and attributes are read
 * while opening, so both must be set before OpenFile.
 */
#include "audio/media/render/wmp_file_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "audio/data/last_audio_error.h"
#include "audio/media/graph/system_graph.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "platform/system/text.h"
#include "platform/system/wide_numbers.h"

using platform::com::ComPtr;

namespace {

// A media type read from media properties: its size first, then the record
// with its format block.
HRESULT ReadWmMediaType(IWMMediaProps* props, std::unique_ptr<BYTE[]>* buffer) {
    DWORD size = 0;
    HRESULT hr = props->GetMediaType(nullptr, &size);
    if (FAILED(hr))
        return hr;
    // Callers read the fixed fields straight from this buffer, so a size below the record itself
    // is refused. The format block lies in the same allocation, so the buffer must outlive every
    // use of the type.
    if (size < sizeof(WM_MEDIA_TYPE))
        return E_UNEXPECTED;
    buffer->reset(new (std::nothrow) BYTE[size]);
    if (!*buffer)
        return E_OUTOFMEMORY;
    std::memset(buffer->get(), 0, size);
    return props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer->get()), &size);
}

// A codec format's stream configuration, its media properties and its
// media type.
HRESULT ReadCodecFormat(IWMCodecInfo3* info, DWORD codec, DWORD format, ComPtr<IWMStreamConfig>* config,
                        ComPtr<IWMMediaProps>* props, std::unique_ptr<BYTE[]>* buffer) {
    HRESULT hr = info->GetCodecFormat(MEDIATYPE_Audio, codec, format, config->ReleaseAndGetAddressOf());
    // Both pointers are interfaces of one stream object: a media type set through props is
    // therefore part of config when SetCodecFormat adds it to the profile.
    if (SUCCEEDED(hr))
        hr = config->As(props);
    if (SUCCEEDED(hr))
        hr = ReadWmMediaType(props->Get(), buffer);
    return hr;
}

}  // namespace

// ---- Settings object

CWMPFileRendererProps::~CWMPFileRendererProps() {
    m_attributes.clear();
    m_codecInfo.Reset();
    m_manager.Reset();
    m_profile.Reset();
}

HRESULT CWMPFileRendererProps::Initialise() {
    HRESULT hr = CallWMCreateProfileManager(m_manager.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // The codec interface is queried from the manager, so it cannot be had without one. If the
    // query fails, CreateWMPFileRenderer discards the whole object.
    hr = m_manager.As(&m_codecInfo);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    return S_OK;
}

// These settings decide which formats the codec enumerates. A format index is therefore meaningful
// only under the settings it was listed with, and they must be in place before formats are counted
// or fetched.
HRESULT CWMPFileRendererProps::SetEnumeration(DWORD codec, BOOL variableBitRate) {
    const DWORD passes = 1;
    const BOOL vbr = variableBitRate;
    HRESULT hr = m_codecInfo->SetCodecEnumerationSetting(MEDIATYPE_Audio, codec, u"_PASSESUSED", WMT_TYPE_DWORD,
                                                         reinterpret_cast<const BYTE*>(&passes), sizeof(passes));
    if (SUCCEEDED(hr))
        hr = m_codecInfo->SetCodecEnumerationSetting(MEDIATYPE_Audio, codec, u"_VBRENABLED", WMT_TYPE_BOOL,
                                                     reinterpret_cast<const BYTE*>(&vbr), sizeof(vbr));
    return hr;
}

HRESULT CWMPFileRendererProps::GetCompatibleFormats(std::vector<WM_CODEC_FORMATS>* list, BOOL variableBitRate) {
    if (list == nullptr)
        return StoreLastAudioError(E_POINTER);
    if (!m_codecInfo)
        return StoreLastAudioError(E_FAIL);
    const WAVEFORMATEX& file = m_renderer->GetFileFormat()->Format;
    // Mono files are matched with stereo codec formats; other counts must match exactly. So 1
    // looks for 2, 2 for 2 and 6 for 6.
    const WORD wantChannels = file.nChannels == 1 ? 2 : file.nChannels;
    // Formats at the file's own rate win, and higher rates are used only when there are none. For
    // a 44100 Hz file, a 44100 Hz format goes into the first list, 48000 Hz into the second, and
    // 32000 Hz into neither.
    std::vector<WM_CODEC_FORMATS> sameRate;
    std::vector<WM_CODEC_FORMATS> higherRate;
    // Groups formats by codec. Looking at the last entry is enough because codecs are visited in
    // ascending order: formats 0 and 2 of codec 3 become one entry for codec 3 holding both.
    const auto place = [](std::vector<WM_CODEC_FORMATS>& into, DWORD codec, DWORD format) {
        if (into.empty() || into.back().codec != codec)
            into.push_back(WM_CODEC_FORMATS{codec, {}});
        into.back().formats.push_back(format);
    };
    DWORD codecs = 0;
    HRESULT hr = m_codecInfo->GetCodecInfoCount(MEDIATYPE_Audio, &codecs);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    try {
        for (DWORD codec = 0; codec < codecs; ++codec) {
            DWORD nameLength = 0;
            hr = m_codecInfo->GetCodecName(MEDIATYPE_Audio, codec, nullptr, &nameLength);
            if (SUCCEEDED(hr)) {
                std::u16string name(nameLength, u'\0');
                hr = m_codecInfo->GetCodecName(MEDIATYPE_Audio, codec, name.data(), &nameLength);
            }
            if (SUCCEEDED(hr))
                hr = SetEnumeration(codec, variableBitRate);
            DWORD formats = 0;
            if (SUCCEEDED(hr))
                hr = m_codecInfo->GetCodecFormatCount(MEDIATYPE_Audio, codec, &formats);
            if (FAILED(hr))
                return StoreLastAudioError(hr);
            for (DWORD format = 0; format < formats; ++format) {
                ComPtr<IWMStreamConfig> config;
                ComPtr<IWMMediaProps> props;
                std::unique_ptr<BYTE[]> buffer;
                hr = ReadCodecFormat(m_codecInfo.Get(), codec, format, &config, &props, &buffer);
                if (FAILED(hr))
                    return StoreLastAudioError(hr);
                const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(buffer.get());
                // WAVEFORMATEX without its 2-byte cbSize is 16 bytes, the length of a plain PCM
                // format block. The channel, rate and sample-size fields read below all lie within
                // those 16 bytes.
                if (type->formattype != FORMAT_WaveFormatEx || type->pbFormat == nullptr ||
                    type->cbFormat < sizeof(WAVEFORMATEX) - 2)
                    continue;
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
                // A format with fewer bits per sample than the file is passed over: a 24-bit file
                // does not get a 16-bit format.
                if (wave->nChannels != wantChannels || wave->wBitsPerSample < file.wBitsPerSample)
                    continue;
                if (wave->nSamplesPerSec == file.nSamplesPerSec)
                    place(sameRate, codec, format);
                else if (wave->nSamplesPerSec > file.nSamplesPerSec)
                    place(higherRate, codec, format);
            }
        }
        if (!sameRate.empty())
            *list = std::move(sameRate);
        else
            list->insert(list->end(), higherRate.begin(), higherRate.end());
    } catch (const std::bad_alloc&) {
        return StoreLastAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CWMPFileRendererProps::SetCodecFormat(DWORD codec, DWORD format, BOOL variableBitRate) {
    if (!m_manager || !m_codecInfo)
        return StoreLastAudioError(E_FAIL);
    // The former profile is released here, before the later steps can fail, so it is not there to
    // fall back on after an error.
    HRESULT hr = m_manager->CreateEmptyProfile(WMT_VER_9_0, m_profile.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && variableBitRate)
        hr = SetEnumeration(codec, variableBitRate);
    ComPtr<IWMStreamConfig> config;
    ComPtr<IWMMediaProps> props;
    std::unique_ptr<BYTE[]> buffer;
    if (SUCCEEDED(hr))
        hr = ReadCodecFormat(m_codecInfo.Get(), codec, format, &config, &props, &buffer);
    // This is null when an earlier step failed, so each use below has to stay behind its SUCCEEDED
    // test.
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.get());
    ComPtr<IWMStreamConfig> created;
    // The new stream serves only to obtain a valid stream number. What is added to the profile is
    // the codec's own configuration, with that number put on it.
    if (SUCCEEDED(hr))
        hr = m_profile->CreateNewStream(type->majortype, created.ReleaseAndGetAddressOf());
    WORD number = 0;
    if (SUCCEEDED(hr))
        hr = created->GetStreamNumber(&number);
    if (SUCCEEDED(hr))
        hr = config->SetStreamNumber(number);
    if (SUCCEEDED(hr))
        hr = config->SetStreamName(u"Audio Stream");
    if (SUCCEEDED(hr))
        hr = config->SetConnectionName(u"Audio");
    if (SUCCEEDED(hr))
        hr = props->SetMediaType(type);
    if (SUCCEEDED(hr))
        hr = m_profile->AddStream(config.Get());
    // The final connection name is built from the stream number; stream 1 gives
    // "CWMPFileRendererProps1". The profile already took the configuration in AddStream, so the
    // change counts only once ReconfigStream passes it on.
    if (SUCCEEDED(hr)) {
        const std::u16string connection = u"CWMPFileRendererProps" + platform::text::fromUtf8(std::to_string(number));
        hr = config->SetConnectionName(connection.c_str());
    }
    if (SUCCEEDED(hr))
        hr = m_profile->ReconfigStream(config.Get());
    return FAILED(hr) ? StoreLastAudioError(hr) : S_OK;
}

HRESULT CWMPFileRendererProps::GetProfileManager(IWMProfileManager** manager) {
    if (manager == nullptr)
        return E_POINTER;
    if (!m_manager)
        return E_FAIL;
    return m_manager.CopyTo(manager);
}

HRESULT CWMPFileRendererProps::AddAttribute(const WCHAR* name, const WCHAR* value, std::uint32_t type) {
    // Tested before the name, so an empty value is skipped with S_FALSE even when the name is
    // null. S_FALSE is a success code, so callers can pass unfilled fields without special
    // handling.
    if (value == nullptr || value[0] == 0)
        return S_FALSE;
    if (name == nullptr)
        return E_POINTER;
    auto record = std::make_unique<WM_ATTRIBUTE_RECORD>();
    record->type = type;
    const std::u16string_view text(value);
    if (type == WMT_TYPE_DWORD) {
        const std::int32_t v = platform::text::_wtoi(text);
        std::memcpy(record->value, &v, 4);
        record->length = 4;
    } else if (type == WMT_TYPE_STRING) {
        // Leaves room for a terminator, which the length below includes although it is not copied.
        // "Rock" gives (4 + 1) * 2 = 10 bytes; the longest text gives 4096 * 2 = 8192.
        const std::size_t chars = std::min<std::size_t>(text.size(), 4095);
        std::memcpy(record->value, text.data(), chars * sizeof(WCHAR));
        record->length = static_cast<std::uint16_t>((chars + 1) * sizeof(WCHAR));
    } else {
        // The text's first (character count) bytes as they are.
        const std::size_t bytes = std::min<std::size_t>(text.size(), sizeof(record->value));
        std::memcpy(record->value, text.data(), bytes);
        record->length = static_cast<std::uint16_t>(bytes);
    }
    // A longer name is cut at the record's 127 characters.
    const std::u16string_view n(name);
    std::memcpy(record->name, n.data(), std::min<std::size_t>(n.size(), 127) * sizeof(WCHAR));
    try {
        m_attributes.push_back(*record);
    } catch (const std::bad_alloc&) {
        return StoreLastAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

// ---- Renderer

HRESULT CreateWMPFileRenderer(CWMPFileRenderer** renderer) {
    if (renderer == nullptr)
        return StoreLastAudioError(E_POINTER);
    *renderer = nullptr;
    auto* made = new (std::nothrow) CWMPFileRenderer();
    if (made == nullptr)
        return E_OUTOFMEMORY;
    // The caller's pointer is filled in only after this succeeds, so it receives either null or a
    // renderer that has its profile manager.
    if (const HRESULT hr = made->Props().Initialise(); FAILED(hr)) {
        delete made;
        return hr;
    }
    *renderer = made;
    return S_OK;
}

CWMPFileRenderer::~CWMPFileRenderer() {
    // Has to run while m_writers and this class's overrides still exist, which is no longer so in
    // the base destructor.
    FinishForDestruction();
}

HRESULT CWMPFileRenderer::Pause() {
    const HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    // A pause that the base class accepts still fails here if no writer has been created.
    if (m_writers.empty())
        return E_UNEXPECTED;
    return hr;
}

HRESULT CWMPFileRenderer::OpenWriter(std::uint32_t index, const CMediaType& input) {
    Slot slot;
    HRESULT hr = CallWMCreateWriter(slot.writer.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // Stored before the setup steps, so CloseFile finds and releases the writer when one of them
    // fails. The list holds a copy of the slot, and both copies refer to the same writer.
    m_writers.push_back(slot);
    IWMWriter* writer = slot.writer.Get();
    const std::u16string* finalName = nullptr;
    hr = GetFileNameAt(index, &finalName);
    if (FAILED(hr))
        return hr;
    // A longer name would have to be cut, and the cut name is another path.
    if (finalName->size() > kMaxFileName)
        return E_INVALIDARG;
    const std::u16string& path = GetWritePathAt(index);
    if (path.empty() || finalName->empty())
        return E_FAIL;
    if (path.size() > kMaxFileName)
        return E_INVALIDARG;
    hr = writer->SetOutputFilename(path.c_str());
    // The profile defines the writer's inputs, so it must be set before they are counted or
    // queried.
    if (SUCCEEDED(hr))
        hr = writer->SetProfile(m_props.Profile());
    DWORD inputs = 0;
    if (SUCCEEDED(hr))
        hr = writer->GetInputCount(&inputs);
    if (SUCCEEDED(hr) && inputs == 0)
        hr = E_FAIL;
    if (FAILED(hr))
        return hr;
    ComPtr<IWMInputMediaProps> props;
    hr = writer->GetInputProps(0, props.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) {
        WM_MEDIA_TYPE type = input;
        hr = props->SetMediaType(&type);
        // GetInputProps hands out properties that are detached from the writer; the new media type
        // has no effect until it is given back here.
        if (hr == S_OK)
            hr = writer->SetInputProps(0, props.Get());
    }
    if (FAILED(hr))
        return hr;
    // Header attributes must be in place before BeginWriting. Stream number 0 makes them apply to
    // the whole file.
    for (const WM_ATTRIBUTE_RECORD& a : m_props.Attributes()) {
        ComPtr<IWMHeaderInfo> header;
        hr = slot.writer.As(&header);
        if (SUCCEEDED(hr))
            hr = header->SetAttribute(0, a.name, static_cast<WMT_ATTR_DATATYPE>(a.type), a.value, a.length);
        if (FAILED(hr))
            return hr;
    }
    hr = writer->BeginWriting();
    // Set on the stored slot, since a change to the local copy would be lost. CloseFile relies on
    // this flag to decide whether EndWriting is due.
    if (SUCCEEDED(hr))
        m_writers.back().writing = true;
    return hr;
}

HRESULT CWMPFileRenderer::OpenFile() {
    CloseFile();
    const WAVEFORMATEXTENSIBLE& file = *GetFileFormat();
    CMediaType input;
    HRESULT hr = BuildAudioMediaType(&input, nullptr, file.Format.wFormatTag, file.Format.nChannels,
                                     file.Format.nSamplesPerSec, file.Format.wBitsPerSample);
    // The channel mask is not among the arguments above, so the file's own is copied in for the
    // extensible format. The size test makes sure that the block reaches as far as that field.
    if (SUCCEEDED(hr) && file.Format.wFormatTag == 0xFFFE && input.pbFormat != nullptr &&
        input.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
        reinterpret_cast<WAVEFORMATEXTENSIBLE*>(input.pbFormat)->dwChannelMask = file.dwChannelMask;
    for (std::uint32_t i = 0; SUCCEEDED(hr) && !HasFailed() && i < GetFileCount(); ++i)
        hr = OpenWriter(i, input);
    return FAILED(hr) ? StoreLastAudioError(hr) : S_OK;
}

HRESULT CWMPFileRenderer::CloseFile() {
    for (Slot& slot : m_writers) {
        // A writer that never began is just released. A failed EndWriting is noted in the flags
        // and the loop goes on, so the remaining files are still finished.
        if (slot.writing && FAILED(slot.writer->EndWriting()))
            SetFlags(kCloseFailed);
        slot.writer.Reset();
    }
    m_writers.clear();
    return (GetFlags() & kCloseFailed) != 0 ? kWriteError : S_OK;
}

HRESULT CWMPFileRenderer::IsStreamClosed(std::uint32_t index) {
    // An index out of range counts as closed rather than as an error. Both 0 and 1 are success
    // codes, so the value itself must be compared.
    return index < m_writers.size() && m_writers[index].writer ? 0 : 1;
}

HRESULT CWMPFileRenderer::WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) {
    if (index >= m_writers.size() || !m_writers[index].writer)
        return E_INVALIDARG;
    if (data == nullptr || frames == nullptr)
        return E_POINTER;
    // Leaves before the cast below, which would turn a negative count into a huge unsigned one.
    if (*frames <= 0)
        return S_OK;
    // For 16-bit stereo a frame is 4 bytes, so 1024 frames make 4096 bytes.
    const DWORD bytes = static_cast<DWORD>(GetFileFormat()->Format.nBlockAlign) * static_cast<DWORD>(*frames);
    // Stamped with the time of the block's first frame.
    std::int64_t position = 0;
    HRESULT hr = GetPosition(&position);
    // Without a position the block is not written at all. *frames is left as it came, so on
    // success the whole block counts as taken.
    if (SUCCEEDED(hr))
        hr = WriteWmSample(m_writers[index].writer.Get(), data, bytes, static_cast<QWORD>(position));
    return FAILED(hr) ? StoreLastAudioError(hr) : S_OK;
}
