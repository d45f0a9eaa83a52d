// Class registrations of the media-file filters.
#include <new>

#include "platform/com/class_registry.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_file.h"
#include "platform/media/media_file_internal.h"

using platform::com::ComPtr;

namespace {

// Publishes the media-file filters to the class registry, and the audio decoder to the filter
// mapper as well. Each class gets a factory whose creator is a CreateVia instance round one maker
// function, so a request runs from the factory through CreateVia to the maker and then to
// QueryInterface. RegisterMediaFileFilters does the work once through a static Registration and
// keeps its status; RegisterQuickTimeReaderClass makes sure that has happened before it registers
// its one class again.
constexpr std::uint32_t kDecoderMerit = 0x00600000;  // normal

// The maker is a template argument, so an instance is a plain function that fits the factory's
// creator type.
template <HRESULT (*Make)(IBaseFilter**)>
HRESULT CreateVia(IUnknown* outer, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IBaseFilter* filter = nullptr;
    const HRESULT hr = Make(&filter);
    if (FAILED(hr))
        return hr;
    // On success the caller keeps the reference QueryInterface took; on failure the Release drops
    // the maker's reference and the filter goes.
    const HRESULT asked = filter->QueryInterface(riid, out);
    filter->Release();
    return asked;
}

HRESULT MakeSource(IBaseFilter** f) { return platform::media::detail::CreateSource(CLSID_MediaFileSource, f); }
HRESULT MakeAsfReader(IBaseFilter** f) { return platform::media::detail::CreateSource(CLSID_WMAsfReader, f); }
HRESULT MakeQuickTimeReader(IBaseFilter** f) {
    return platform::media::detail::CreateSource(CLSID_QuickTimeReader, f);
}

HRESULT RegisterClass(const CLSID& clsid, platform::com::ClassFactory::Creator creator) {
    ComPtr<platform::com::ClassFactory> factory =
        platform::com::MakeComObject<platform::com::ClassFactory>(creator);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = platform::com::RegisterClassFactory(clsid, factory.Get());
    // A class that is already registered counts as success here.
    return hr == CO_E_OBJISREG ? S_FALSE : hr;
}

struct Registration {
    Registration() {
        const struct {
            const CLSID* clsid;
            platform::com::ClassFactory::Creator creator;
        } classes[] = {
            {&CLSID_MediaFileSource, &CreateVia<MakeSource>},
            {&CLSID_WMAsfReader, &CreateVia<MakeAsfReader>},
            {&CLSID_QuickTimeReader, &CreateVia<MakeQuickTimeReader>},
            {&CLSID_MediaAudioDecoder, &CreateVia<platform::media::detail::CreateAudioDecoder>},
            {&CLSID_DSoundRender, &CreateVia<platform::media::detail::CreateDefaultAudioRenderer>},
        };
        // A failure does not end the loop: the remaining classes are still tried, and status keeps
        // the first error.
        for (const auto& c : classes) {
            const HRESULT hr = RegisterClass(*c.clsid, c.creator);
            if (FAILED(hr) && SUCCEEDED(status))
                status = hr;
        }
        if (SUCCEEDED(status))
            status = platform::media::RegisterFilter(
                CLSID_MediaAudioDecoder, u"Audio Decoder", kDecoderMerit,
                {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
    }
    HRESULT status = S_OK;
};

}  // namespace

namespace platform::media {

HRESULT RegisterMediaFileFilters() {
    static Registration registration;
    return registration.status;
}

HRESULT RegisterQuickTimeReaderClass() {
    RegisterMediaFileFilters();
    ComPtr<platform::com::ClassFactory> factory =
        platform::com::MakeComObject<platform::com::ClassFactory>(&CreateVia<MakeQuickTimeReader>);
    if (!factory)
        return E_OUTOFMEMORY;
    // Unlike RegisterClass, this passes CO_E_OBJISREG on to the caller.
    return platform::com::RegisterClassFactory(CLSID_QuickTimeReader, factory.Get());
}

}  // namespace platform::media
