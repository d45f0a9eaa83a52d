/*
 * Edits a Windows Media profile stream by stream, and searches its saved text for an open video
 * size. A change made to a stream object counts only once it is handed back to the profile, so the
 * size edit ends in ReconfigStream. The text search needs the runtime loaded, because its profile
 * manager comes through the loader's wrapper. Removal walks by index and the size edit by stream
 * number, and the two count differently.
 */
#include "audio/media/graph/wm_profiles.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "audio/data/status/last_audio_error.h"
#include "audio/media/graph/wm_runtime_loader.h"

using platform::com::ComPtr;

HRESULT RemoveProfileStreams(IWMProfile* profile, REFGUID type) {
    if (profile == nullptr)
        return S_OK;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    // The index moves only past streams that are kept. With audio at 0 and 1 and video at 2,
    // removing audio takes index 0 twice while the count falls from 3 to 1; then the video is
    // passed and the loop ends.
    for (DWORD index = 0; index < count;) {
        ComPtr<IWMStreamConfig> stream;
        hr = profile->GetStream(index, stream.ReleaseAndGetAddressOf());
        GUID streamType{};
        if (SUCCEEDED(hr))
            hr = stream->GetStreamType(&streamType);
        if (FAILED(hr))
            return StoreLastAudioError(hr);
        if (std::memcmp(&streamType, &type, sizeof(GUID)) != 0) {
            ++index;
            continue;
        }
        hr = profile->RemoveStream(stream.Get());
        if (FAILED(hr))
            return StoreLastAudioError(hr);
        --count;  // the same index holds the next stream now
    }
    return S_OK;
}

HRESULT ProfileHasOpenVideoSize(IWMProfile* profile) {
    if (profile == nullptr)
        return E_INVALIDARG;
    ComPtr<IWMProfileManager> manager;
    // A missing runtime counts as "not open" and is not recorded here.
    if (FAILED(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf())))
        return S_FALSE;
    DWORD length = 0;
    // Without a buffer the call only reports the length the text needs; the second call below
    // fills the buffer.
    if (FAILED(manager->SaveProfile(profile, nullptr, &length)) || length == 0)
        return S_FALSE;
    std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[length + 1]);
    if (!text)
        return StoreLastAudioError(E_OUTOFMEMORY);
    // The buffer has one character more than was asked for, so this write is in range and the view
    // built below ends inside the buffer.
    text[length] = 0;
    if (FAILED(manager->SaveProfile(profile, text.get(), &length)))
        return S_FALSE;
    // The quotes are part of the search, so biwidth="0" matches and biwidth="640" does not. The
    // match is exact in case and spacing.
    const std::u16string_view xml(text.get());
    return xml.find(u"biwidth=\"0\"") != std::u16string_view::npos ||
                   xml.find(u"biheight=\"0\"") != std::u16string_view::npos
               ? S_OK
               : S_FALSE;
}

HRESULT SetProfileVideoSize(IWMProfile* profile, LONG width, LONG height) {
    if (profile == nullptr)
        return E_INVALIDARG;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    // Holds the latest failure of a single stream, so one that cannot be changed does not keep the
    // others from getting the size.
    HRESULT kept = S_OK;
    // Stream numbers start at 1, where the indexes of RemoveProfileStreams start at 0.
    for (DWORD number = 1; number <= count; ++number) {
        ComPtr<IWMStreamConfig> stream;
        hr = profile->GetStreamByNumber(static_cast<WORD>(number), stream.ReleaseAndGetAddressOf());
        GUID streamType{};
        if (SUCCEEDED(hr))
            hr = stream->GetStreamType(&streamType);
        if (FAILED(hr))
            return StoreLastAudioError(hr);
        if (streamType != WMMEDIATYPE_Video)
            continue;
        ComPtr<IWMMediaProps> props;
        hr = stream.As(&props);
        DWORD size = 0;
        // The type has no fixed size, because its format block is stored along with it; this call
        // asks for the bytes of both.
        if (SUCCEEDED(hr))
            hr = props->GetMediaType(nullptr, &size);
        if (FAILED(hr))
            return StoreLastAudioError(hr);
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
        if (!buffer) {
            kept = StoreLastAudioError(E_OUTOFMEMORY);
            continue;
        }
        std::memset(buffer.get(), 0, size);
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.get());
        hr = props->GetMediaType(type, &size);
        // Checked before the cast below, which would otherwise read and write past a shorter or
        // different format.
        if (SUCCEEDED(hr) && (type->formattype != WMFORMAT_VideoInfo || type->pbFormat == nullptr ||
                              type->cbFormat < sizeof(WMVIDEOINFOHEADER)))
            hr = E_NOTIMPL;
        if (SUCCEEDED(hr)) {
            // Only the two sizes change; the other fields go back as read. SetMediaType updates
            // the stream object, and ReconfigStream then carries it into the profile.
            auto* info = reinterpret_cast<WMVIDEOINFOHEADER*>(type->pbFormat);
            info->bmiHeader.biWidth = width;
            info->bmiHeader.biHeight = height;
            hr = props->SetMediaType(type);
        }
        if (SUCCEEDED(hr))
            hr = profile->ReconfigStream(stream.Get());
        if (FAILED(hr))
            kept = StoreLastAudioError(hr);
    }
    return kept;
}
