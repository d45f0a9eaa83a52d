/*
 * Implements a media type that owns its format bytes and a sample that wraps a buffer owned
 * elsewhere. The bits of m_flags decide which of a sample's times, marks and type count as set:
 * setters store values and raise or clear bits, and getters test the bits before they read. The
 * last Release clears the flags and hands the sample back to its allocator instead of deleting it,
 * so the same object can be used again from a count of 0.
 */
#include "platform/media/media_sample.h"

#include <algorithm>
#include <cstring>

using platform::com::uuidof;

// The base copy brings along the other object's pbFormat, so pointer and size are set again from
// this object's own vector; otherwise the copy would dangle once the other is destroyed. pUnk is
// dropped because no reference is taken for it.
CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE(other), m_format(other.m_format) {
    pUnk = nullptr;
    pbFormat = m_format.empty() ? nullptr : m_format.data();
    cbFormat = static_cast<ULONG>(m_format.size());
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
    if (this != &other) {
        static_cast<AM_MEDIA_TYPE&>(*this) = other;
        m_format = other.m_format;
        pUnk = nullptr;
        pbFormat = m_format.empty() ? nullptr : m_format.data();
        cbFormat = static_cast<ULONG>(m_format.size());
    }
    return *this;
}

// A length of 0 also returns null, so null alone does not prove that memory ran out. Earlier
// pointers to the block are invalid after the call.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    try {
        m_format.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    cbFormat = length;
    pbFormat = m_format.empty() ? nullptr : m_format.data();
    return pbFormat;
}

// The result points into this object and is overwritten by the next call.
const WAVEFORMATEX* CMediaType::WaveFormat() const {
    if (!pbFormat || cbFormat < platform::media::kWaveFormatExBytes)
        return nullptr;
    const_cast<CMediaType*>(this)->m_wave = platform::media::LoadWaveFormat(pbFormat);
    return &m_wave;
}

CMediaSample::CMediaSample(IMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size) {}

CMediaSample::~CMediaSample() = default;

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMediaSample>() ||
        riid == uuidof<IMediaSample2>()) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

ULONG CMediaSample::Release() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) {
        // The reset must come before ReleaseBuffer: after that call the allocator may give the
        // sample to another thread, which is also why the count is returned from a local.
        ResetForReturn();
        if (m_allocator)
            m_allocator->ReleaseBuffer(this);
    }
    return left;
}

void CMediaSample::ResetForReturn() {
    // The type flag has to be tested before the flags are cleared below.
    if (m_flags & kTypeChanged)
        m_type = CMediaType();
    m_flags = 0;
    m_typeFlags = 0;
    m_streamId = 0;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer)
        return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start || !stop)
        return E_POINTER;
    if (!(m_flags & kTimeValid))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    // Without a stop time, a start of 500 yields a stop of 501 and S_FALSE, so the caller can tell
    // that the stop is made up.
    if (m_flags & kStopValid) {
        *stop = m_stop;
        return S_OK;
    }
    *stop = m_start + 1;
    return S_FALSE;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start) {
        m_flags &= ~(kTimeValid | kStopValid);
        return S_OK;
    }
    m_start = *start;
    m_flags |= kTimeValid;
    if (stop) {
        m_stop = *stop;
        m_flags |= kStopValid;
    } else {
        m_flags &= ~kStopValid;
    }
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
    m_flags = sync ? (m_flags | kSyncPoint) : (m_flags & ~kSyncPoint);
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    m_flags = preroll ? (m_flags | kPreroll) : (m_flags & ~kPreroll);
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    m_flags = discontinuity ? (m_flags | kDiscontinuity) : (m_flags & ~kDiscontinuity);
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_size)
        return E_FAIL;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type)
        return E_POINTER;
    // The kit hands out no copies: the type is only reported as unchanged or not.
    *type = nullptr;
    return (m_flags & kTypeChanged) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    if (!type) {
        m_type = CMediaType();
        m_flags &= ~kTypeChanged;
        return S_OK;
    }
    // Built aside first, so that a failed allocation leaves the present type and flag as they
    // were.
    CMediaType copy;
    static_cast<AM_MEDIA_TYPE&>(copy) = *type;
    copy.pUnk = nullptr;
    // The plain struct copy took the caller's pointer, which this sample must not keep.
    copy.pbFormat = nullptr;
    copy.cbFormat = 0;
    if (type->cbFormat && type->pbFormat) {
        BYTE* p = copy.AllocFormatBuffer(type->cbFormat);
        if (!p)
            return E_OUTOFMEMORY;
        std::memcpy(p, type->pbFormat, type->cbFormat);
    }
    m_type = copy;
    m_flags |= kTypeChanged;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start || !end)
        return E_POINTER;
    if (!(m_flags & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *end = m_mediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start) {
        m_flags &= ~kMediaTimeValid;
        return S_OK;
    }
    if (!end)
        return E_POINTER;
    m_mediaStart = *start;
    m_mediaEnd = *end;
    m_flags |= kMediaTimeValid;
    return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties) {
    if (!properties)
        return E_POINTER;
    // At most 12 bytes are copied: a size of 8 yields the first two words, and bytes past 12 are
    // left untouched.
    const DWORD words[3] = {m_flags, m_typeFlags, m_streamId};
    std::memcpy(properties, words, std::min<DWORD>(size, sizeof words));
    return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
    if (!properties)
        return E_POINTER;
    // Starts from the present words so that a short write keeps the rest: a size of 4 replaces
    // m_flags alone, validity bits included.
    DWORD words[3] = {m_flags, m_typeFlags, m_streamId};
    std::memcpy(words, properties, std::min<DWORD>(size, sizeof words));
    m_flags = words[0];
    m_typeFlags = words[1];
    m_streamId = words[2];
    return S_OK;
}
