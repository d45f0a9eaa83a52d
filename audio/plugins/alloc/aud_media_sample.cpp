/*
 * Links samples into a chain, so that one head carries the buffers of a multichannel block, and
 * puts off clearing a buffer until its contents are asked for. The head holds a reference on each
 * member until ReleaseChain. Times, lengths and marks set on the head are passed down the chain,
 * while a pending zero fill belongs to the single sample. GetPointer carries that fill out;
 * GetRawPointer drops it, and GetChainPointers can report it to the caller first. The free
 * functions also accept samples of other classes and treat them as having no chain.
 */
#include "audio/plugins/alloc/aud_media_sample.h"

#include <algorithm>
#include <typeinfo>

#include "audio/data/samples/zero_fill.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"

using platform::com::uuidof;

CAudMediaSample::CAudMediaSample(CAudMemAllocator* allocator, BYTE* buffer, LONG size,
                                 std::unique_ptr<BYTE[]> ownBlock)
    : CMediaSample(allocator, buffer, size), m_ownBlock(std::move(ownBlock)) {}

CAudMediaSample::~CAudMediaSample() {
    ReleaseChain();
}

CAudMediaSample* CAudMediaSample::FromSample(IMediaSample* sample) {
    // Every delivery and mix asks this several times. The class is final, so
    // a sample of exactly this type is the only one that converts, and
    // comparing the dynamic type costs one load where a general downcast
    // through the several bases walks the hierarchy (a tenth of a round).
    if (!sample)
        return nullptr;
    // The null test above is needed here as well: typeid throws on a dereferenced null pointer.
    return typeid(*sample) == typeid(CAudMediaSample) ? static_cast<CAudMediaSample*>(sample)
                                                      : nullptr;
}

HRESULT CAudMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IDeferZeroFill>()) {
        *ppv = static_cast<IDeferZeroFill*>(this);
    } else if (riid == uuidof<IPolyMediaSample>()) {
        *ppv = static_cast<IPolyMediaSample*>(this);
    } else {
        // Returns directly, because the base class counts the reference for the interfaces it
        // hands out itself.
        return CMediaSample::QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

ULONG CAudMediaSample::Release() {
    return CMediaSample::Release();
}

HRESULT CAudMediaSample::GetPointer(BYTE** buffer) {
    const HRESULT hr = CMediaSample::GetPointer(buffer);
    if (SUCCEEDED(hr) && m_zeroFillPending) {
        // A length outside the buffer falls back to the whole of it. With m_size 4096, an actual
        // length of 1024 clears 256 floats and -1 clears 1024.
        LONG n = m_actual;
        if (n < 0 || n > m_size)
            n = m_size;
        ZeroFillBuffer(reinterpret_cast<float*>(m_buffer), n / 4);
        // The fill runs once; a second call must not wipe data written since the first.
        m_zeroFillPending = FALSE;
    }
    return hr;
}

HRESULT CAudMediaSample::SetZeroFill(BOOL pending) {
    m_zeroFillPending = pending ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudMediaSample::GetRawPointer(BYTE** buffer) {
    const HRESULT hr = CMediaSample::GetPointer(buffer);
    // From here the caller answers for the contents: the buffer may still hold old data, and a
    // later GetPointer will not clear it.
    if (SUCCEEDED(hr))
        m_zeroFillPending = FALSE;
    return hr;
}

// The marks and the length apply to the whole chain, so that a multichannel
// block stays consistent.
HRESULT CAudMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    // The walk starts with this sample. The qualified base call matters: the override would walk
    // the rest of the chain again from each member. A failure ends the walk, with the earlier
    // samples already changed.
    for (CAudMediaSample* s = this; s; s = s->m_chainNext) {
        const HRESULT hr = s->CMediaSample::SetTime(start, stop);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudMediaSample::SetSyncPoint(BOOL sync) {
    for (CAudMediaSample* s = this; s; s = s->m_chainNext) {
        const HRESULT hr = s->CMediaSample::SetSyncPoint(sync);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudMediaSample::SetPreroll(BOOL preroll) {
    for (CAudMediaSample* s = this; s; s = s->m_chainNext) {
        const HRESULT hr = s->CMediaSample::SetPreroll(preroll);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudMediaSample::SetActualDataLength(LONG length) {
    for (CAudMediaSample* s = this; s; s = s->m_chainNext) {
        const HRESULT hr = s->CMediaSample::SetActualDataLength(length);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudMediaSample::SetDiscontinuity(BOOL discontinuity) {
    for (CAudMediaSample* s = this; s; s = s->m_chainNext) {
        const HRESULT hr = s->CMediaSample::SetDiscontinuity(discontinuity);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CAudMediaSample::ReleaseChain() {
    CAudMediaSample* member = m_chainNext;
    // Detached before the first Release, so that code run by a Release finds this head without
    // members.
    m_chainNext = nullptr;
    while (member) {
        // Read first, because Release may destroy the member. Its own link is cleared too, or its
        // destructor would release the rest of the chain a second time.
        CAudMediaSample* next = member->m_chainNext;
        member->m_chainNext = nullptr;
        member->m_isMember = false;
        member->Release();
        member = next;
    }
}

HRESULT CAudMediaSample::SetChain(IMediaSample** samples, std::uint32_t count) {
    // A null array with count 0 is allowed and just empties the chain.
    if (!samples && count)
        return E_POINTER;
    // Releasing first also clears the membership marks, so samples the caller still holds can be
    // linked again. If an append fails midway, those linked before it stay.
    ReleaseChain();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!samples[i])
            return E_POINTER;
        const HRESULT hr = AppendToChain(samples[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAudMediaSample::GetChain(IMediaSample** samples, std::uint32_t* count) {
    if (!count)
        return E_POINTER;
    // The head is not counted. Without an array this only counts; with one, *count is the room on
    // entry and the number filled on return, so three members and room for two give 2. The caller
    // must release each sample it receives.
    std::uint32_t n = 0;
    for (CAudMediaSample* s = m_chainNext; s; s = s->m_chainNext) {
        if (samples) {
            if (n == *count)
                break;
            s->AddRef();
            samples[n] = s;
        }
        ++n;
    }
    *count = n;
    return S_OK;
}

HRESULT CAudMediaSample::AppendToChain(IMediaSample* sample) {
    CAudMediaSample* s = FromSample(sample);
    // A sample that heads or belongs to a chain, or this head itself, would
    // tie two chains together or close a loop.
    if (!s || s->m_chainNext || s->m_isMember || s == this)
        return E_FAIL;
    // Walks to the end, so members stand in the order they were appended.
    CAudMediaSample* tail = this;
    while (tail->m_chainNext)
        tail = tail->m_chainNext;
    // Keeps the member alive while it is linked; ReleaseChain gives this reference back.
    s->AddRef();
    s->m_isMember = true;
    tail->m_chainNext = s;
    return S_OK;
}

HRESULT ZeroFillMediaSample(IMediaSample* sample, BOOL wholeChain) {
    if (!sample)
        return E_POINTER;
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    // Without wholeChain even a CAudMediaSample takes the interface route below, which marks that
    // one sample and leaves its members alone.
    if (wholeChain && own) {
        for (CAudMediaSample* s = own; s; s = s->ChainNext())
            s->SetZeroFill(TRUE);
        return S_OK;
    }
    platform::com::ComPtr<IDeferZeroFill> defer;
    if (SUCCEEDED(sample->QueryInterface(uuidof<IDeferZeroFill>(),
                                         platform::com::ppvArg(defer.ReleaseAndGetAddressOf())))) {
        return defer->SetZeroFill(TRUE);
    }
    BYTE* p = nullptr;
    const HRESULT hr = sample->GetPointer(&p);
    if (FAILED(hr))
        return hr;
    // A sample that cannot put the fill off is cleared now, over its full size and not its actual
    // length: 4096 bytes are 1024 floats.
    ZeroFillBuffer(reinterpret_cast<float*>(p), sample->GetSize() / 4);
    return S_OK;
}

BOOL IsZeroFilled(IMediaSample* sample, BOOL wholeChain) {
    if (!sample)
        return FALSE;
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    if (wholeChain && own) {
        // A single sample without a pending fill, head or member, makes the answer FALSE.
        for (CAudMediaSample* s = own; s; s = s->ChainNext()) {
            if (!s->GetZeroFill())
                return FALSE;
        }
        return TRUE;
    }
    // This reports a fill still pending, not what the buffer holds: after GetPointer has cleared
    // it, the answer is FALSE.
    return own ? own->GetZeroFill() : FALSE;
}

HRESULT GetChainPointers(IMediaSample* head, float** pointers, std::uint32_t* count,
                         BOOL* pendingFlags) {
    if (!head || !pointers)
        return E_POINTER;
    // Without a count the caller gets one pointer, the head's.
    const std::uint32_t wanted = count ? *count : 1;
    CAudMediaSample* own = CAudMediaSample::FromSample(head);
    std::uint32_t n = 0;
    if (!own) {
        // A foreign sample has no chain: its one buffer.
        if (wanted > 0) {
            BYTE* p = nullptr;
            const HRESULT hr = head->GetPointer(&p);
            if (FAILED(hr))
                return hr;
            if (pendingFlags)
                pendingFlags[0] = FALSE;
            pointers[0] = reinterpret_cast<float*>(p);
            n = 1;
        }
    } else {
        // The head fills entry 0. With three members, room for two gives 2 and room for eight
        // gives 4.
        for (CAudMediaSample* s = own; s && n < wanted; s = s->ChainNext(), ++n) {
            // Must be read before GetRawPointer, which drops the flag. TRUE tells the caller that
            // the buffer counts as silence but has not been cleared.
            if (pendingFlags)
                pendingFlags[n] = s->GetZeroFill();
            BYTE* p = nullptr;
            const HRESULT hr = s->GetRawPointer(&p);
            if (FAILED(hr))
                return hr;
            pointers[n] = reinterpret_cast<float*>(p);
        }
    }
    if (count)
        *count = n;
    return S_OK;
}

void SetMediaSampleChainFlag(IMediaSample* head, BOOL flag) {
    // A null or foreign head converts to null, so the loop ends at once and nothing is marked.
    for (CAudMediaSample* s = CAudMediaSample::FromSample(head); s; s = s->ChainNext())
        s->SetChainFlag(flag);
}

std::uint32_t ChainLength(IMediaSample* head) {
    if (!head)
        return 0;
    CAudMediaSample* own = CAudMediaSample::FromSample(head);
    if (!own)
        return 1;
    std::uint32_t n = 0;
    // Includes the head, unlike GetChain: a head with two members gives 3 here and 2 there.
    for (CAudMediaSample* s = own; s; s = s->ChainNext())
        ++n;
    return n;
}
