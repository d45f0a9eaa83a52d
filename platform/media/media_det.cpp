/*
 * Wraps one source filter at a time and answers questions about its output pins, each of which
 * counts as a stream. Setting a filter or a file name drops the earlier state and gathers the new
 * pins; the stream getters then work on the pin at the current index, which starts at 0. Type,
 * media type and frame rate all come from the first media type that pin offers, fetched anew on
 * each call. A class factory for the detector is registered through a function-local static.
 */
#include "platform/media/media_det.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/media/media_file.h"
#include "platform/media/media_file_internal.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

class CMediaDet final : public platform::com::ComObject<CMediaDet, IMediaDet> {
public:
    // The caller receives its own reference and must release it. With no filter set, the result is
    // null and still S_OK.
    HRESULT get_Filter(IUnknown** filter) override {
        if (!filter)
            return E_POINTER;
        *filter = m_filter.Get();
        if (*filter)
            (*filter)->AddRef();
        return S_OK;
    }
    HRESULT put_Filter(IUnknown* filter) override {
        if (!filter)
            return E_POINTER;
        // The interface is queried before Reset, so an object that is not a filter leaves the
        // current one in place. The reference held here also keeps the filter alive if the caller
        // passes the one already set.
        ComPtr<IBaseFilter> base;
        if (HRESULT hr = filter->QueryInterface(uuidof<IBaseFilter>(),
                                                platform::com::ppvArg(base.GetAddressOf()));
            FAILED(hr))
            return hr;
        Reset();
        m_filter = base;
        m_name.clear();
        return ReadPins();
    }
    HRESULT get_OutputStreams(LONG* count) override {
        if (!count)
            return E_POINTER;
        if (!m_filter)
            return E_INVALIDARG;
        *count = static_cast<LONG>(m_pins.size());
        return S_OK;
    }
    HRESULT get_CurrentStream(LONG* index) override {
        if (!index)
            return E_POINTER;
        *index = m_current;
        return S_OK;
    }
    HRESULT put_CurrentStream(LONG index) override {
        if (!m_filter)
            return E_INVALIDARG;
        // Indexes count output pins only: with two of them, 0 and 1 are accepted and 2 is refused.
        if (index < 0 || static_cast<std::size_t>(index) >= m_pins.size())
            return E_INVALIDARG;
        m_current = index;
        return S_OK;
    }
    HRESULT get_StreamType(GUID* major) override {
        if (!major)
            return E_POINTER;
        CMediaType type;
        if (HRESULT hr = CurrentType(&type); FAILED(hr))
            return hr;
        *major = type.majortype;
        return S_OK;
    }
    HRESULT get_StreamTypeB(BSTR* major) override {
        if (!major)
            return E_POINTER;
        GUID g{};
        if (HRESULT hr = get_StreamType(&g); FAILED(hr))
            return hr;
        // A GUID in text form takes 38 characters with its braces and dashes, plus the terminator,
        // so 40 is enough.
        OLECHAR text[40];
        ::StringFromGUID2(g, text, 40);
        *major = ::SysAllocString(text);
        return *major ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_StreamLength(double* seconds) override {
        if (!seconds)
            return E_POINTER;
        *seconds = 0;
        IPin* pin = CurrentPin();
        if (!pin)
            return E_INVALIDARG;
        // The pin is asked for seeking first and the filter only as a fallback. m_filter is set
        // whenever CurrentPin finds a pin, since Reset clears both together.
        ComPtr<IMediaSeeking> seeking;
        if (FAILED(pin->QueryInterface(uuidof<IMediaSeeking>(),
                                       platform::com::ppvArg(seeking.GetAddressOf()))) ||
            !seeking) {
            if (FAILED(m_filter->QueryInterface(uuidof<IMediaSeeking>(),
                                                platform::com::ppvArg(seeking.GetAddressOf()))) ||
                !seeking)
                return E_NOTIMPL;
        }
        // Durations are in units of 100 ns by default, so 50,000,000 becomes 5.0 seconds.
        LONGLONG duration = 0;
        const HRESULT hr = seeking->GetDuration(&duration);
        if (FAILED(hr))
            return hr;
        *seconds = static_cast<double>(duration) / 1e7;
        return S_OK;
    }
    HRESULT get_Filename(BSTR* name) override {
        if (!name)
            return E_POINTER;
        *name = m_name.empty() ? nullptr : ::SysAllocString(m_name.c_str());
        return S_OK;
    }
    HRESULT put_Filename(BSTR name) override {
        if (!name)
            return E_POINTER;
        // The old filter and pins go before the file is opened, so a failed open leaves no filter
        // set.
        Reset();
        ComPtr<IBaseFilter> source;
        if (HRESULT hr = platform::media::OpenMediaFile(name, source.GetAddressOf()); FAILED(hr))
            return hr;
        m_filter = source;
        m_name = name;
        return ReadPins();
    }
    HRESULT GetBitmapBits(double, LONG*, char*, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBitmapBits(double, LONG, LONG, BSTR) override { return E_NOTIMPL; }
    // The caller gets a separate copy, with a format block it must free itself; the local one is
    // freed on return.
    HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override {
        if (!type)
            return E_POINTER;
        CMediaType current;
        if (HRESULT hr = CurrentType(&current); FAILED(hr))
            return hr;
        return CopyMediaType(type, &current);
    }
    HRESULT GetSampleGrabber(IUnknown**) override { return E_NOTIMPL; }
    // Frames a second of a video stream; 0 for other streams.
    HRESULT get_FrameRate(double* rate) override {
        if (!rate)
            return E_POINTER;
        *rate = 0;
        CMediaType type;
        if (HRESULT hr = CurrentType(&type); FAILED(hr))
            return hr;
        if (type.majortype != MEDIATYPE_Video)
            return S_OK;
        MEDIA_CODEC_FORMAT f{};
        const std::uint8_t* extra = nullptr;
        // The cast comes before the division to keep the fraction: 30000 over 1001 gives about
        // 29.97. An unreadable format or a zero denominator leaves the rate at 0 with S_OK.
        if (platform::media::detail::ReadCodecFormat(type, &f, &extra) && f.frameRateDen > 0)
            *rate = static_cast<double>(f.frameRateNum) / f.frameRateDen;
        return S_OK;
    }
    HRESULT EnterBitmapGrabMode(double) override { return E_NOTIMPL; }

    // The vector holds raw pointers, so the pin references must be released by hand.
    ~CMediaDet() { Reset(); }

private:
    // Pins are released while the filter is still held. The index returns to 0 because an old one
    // may not fit the next filter.
    void Reset() {
        for (IPin* pin : m_pins)
            pin->Release();
        m_pins.clear();
        m_filter.Reset();
        m_current = 0;
    }
    // Appends to m_pins, so callers run Reset first. Next hands over a counted pin: an output
    // pin's reference moves into the list, any other is released at once.
    HRESULT ReadPins() {
        ComPtr<IEnumPins> pins;
        HRESULT hr = m_filter->EnumPins(pins.GetAddressOf());
        if (FAILED(hr))
            return hr;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
                m_pins.push_back(pin);
            else
                pin->Release();
        }
        return S_OK;
    }
    // The range check also covers an empty list, where index 0 has no pin.
    IPin* CurrentPin() const {
        return m_current >= 0 && static_cast<std::size_t>(m_current) < m_pins.size()
                   ? m_pins[static_cast<std::size_t>(m_current)]
                   : nullptr;
    }
    HRESULT CurrentType(CMediaType* out) {
        IPin* pin = CurrentPin();
        if (!pin)
            return E_INVALIDARG;
        ComPtr<IEnumMediaTypes> types;
        HRESULT hr = pin->EnumMediaTypes(types.GetAddressOf());
        if (FAILED(hr))
            return hr;
        AM_MEDIA_TYPE* type = nullptr;
        // Compared with S_OK rather than tested by FAILED, because an exhausted enumerator returns
        // S_FALSE, which is a success code.
        if (types->Next(1, &type, nullptr) != S_OK || !type)
            return VFW_E_NOT_FOUND;
        AssignMediaTypeCopy(out, *type);
        // Two blocks are freed: the format data inside the structure, then the structure itself.
        // The copy made above has its own format block and stays valid.
        FreeMediaType(*type);
        ::CoTaskMemFree(type);
        return S_OK;
    }
    static void AssignMediaTypeCopy(CMediaType* out, const AM_MEDIA_TYPE& in) {
        *out = CMediaType();
        out->majortype = in.majortype;
        out->subtype = in.subtype;
        out->bFixedSizeSamples = in.bFixedSizeSamples;
        out->bTemporalCompression = in.bTemporalCompression;
        out->lSampleSize = in.lSampleSize;
        out->formattype = in.formattype;
        if (in.cbFormat && in.pbFormat)
            if (BYTE* block = out->AllocFormatBuffer(in.cbFormat))
                std::memcpy(block, in.pbFormat, in.cbFormat);
    }

    ComPtr<IBaseFilter> m_filter;
    std::vector<IPin*> m_pins;  // counted
    LONG m_current = 0;
    std::u16string m_name;
};

struct DetRegistration {
    DetRegistration() {
        ComPtr<platform::com::ClassFactory> factory =
            platform::com::MakeComObject<platform::com::ClassFactory>(
                &platform::com::CreateComObject<CMediaDet>);
        status = factory ? platform::com::RegisterClassFactory(CLSID_MediaDet, factory.Get())
                         : E_OUTOFMEMORY;
    }
    HRESULT status;
};

}  // namespace

namespace platform::media {

HRESULT RegisterMediaDet() {
    // Constructed on the first call only; later calls return the stored status, so a failed
    // registration is not tried again.
    static DetRegistration registration;
    return registration.status;
}

}  // namespace platform::media
