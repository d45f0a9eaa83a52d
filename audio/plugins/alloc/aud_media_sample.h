// CAudMediaSample: the engine's media sample: a float buffer of at most two
// interleaved channels that may stand for silence without being filled
// (IDeferZeroFill) and may head a chain of further samples, one per channel
// pair (IPolyMediaSample). The free helpers below work on any IMediaSample.
// A sample is used by one thread at a time; counts are atomic.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/media/media_sample.h"

struct IDeferZeroFill : IUnknown {
    VEXIL_INTERFACE_ID(IDeferZeroFill, "447DA113-4AC8-4833-849A-2BA285E1E52B");
    // TRUE while the buffer waits for its silence.
    virtual BOOL GetZeroFill() = 0;
    virtual HRESULT SetZeroFill(BOOL pending) = 0;
    // The buffer for a writer that replaces all of it: the pending fill is
    // dropped without filling.
    virtual HRESULT GetRawPointer(BYTE** buffer) = 0;

protected:
    ~IDeferZeroFill() = default;
};

struct IPolyMediaSample : IUnknown {
    VEXIL_INTERFACE_ID(IPolyMediaSample, "CF096613-31E4-4D38-8118-ED3C9682DB55");
    // Replaces the members behind the head; (null, 0) empties the chain.
    virtual HRESULT SetChain(IMediaSample** samples, std::uint32_t count) = 0;
    // Null array: *count := member count; else copies up to *count members out,
    // each with a reference.
    virtual HRESULT GetChain(IMediaSample** samples, std::uint32_t* count) = 0;
    virtual HRESULT AppendToChain(IMediaSample* sample) = 0;

protected:
    ~IPolyMediaSample() = default;
};

class CAudMemAllocator;

class CAudMediaSample final : public CMediaSample, public IDeferZeroFill, public IPolyMediaSample {
public:
    // ownBlock: a heap block the sample frees with itself (on-demand samples).
    CAudMediaSample(CAudMemAllocator* allocator, BYTE* buffer, LONG size,
                    std::unique_ptr<BYTE[]> ownBlock);
    ~CAudMediaSample() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return CMediaSample::AddRef(); }
    ULONG Release() override;
    HRESULT GetPointer(BYTE** buffer) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT SetPreroll(BOOL preroll) override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;

    BOOL GetZeroFill() override { return m_zeroFillPending; }
    HRESULT SetZeroFill(BOOL pending) override;
    HRESULT GetRawPointer(BYTE** buffer) override;

    HRESULT SetChain(IMediaSample** samples, std::uint32_t count) override;
    HRESULT GetChain(IMediaSample** samples, std::uint32_t* count) override;
    HRESULT AppendToChain(IMediaSample* sample) override;

    // The engine's own sample behind an interface pointer, or null.
    static CAudMediaSample* FromSample(IMediaSample* sample);

    CAudMediaSample* ChainNext() const { return m_chainNext; }
    BOOL GetChainFlag() const { return m_chainFlag; }
    void SetChainFlag(BOOL flag) { m_chainFlag = flag; }
    BOOL IsInUse() const { return m_inUse; }
    bool OwnsBlock() const { return m_ownBlock != nullptr; }

private:
    friend class CAudMemAllocator;
    friend class CSampleQueue;

    // Unlinks and releases every member.
    void ReleaseChain();
    // Whether this sample is a member of some chain (somebody links to it).
    bool m_isMember = false;

    BOOL m_zeroFillPending = FALSE;
    BOOL m_chainFlag = FALSE;
    std::unique_ptr<BYTE[]> m_ownBlock;
    BOOL m_inUse = FALSE;
    CAudMediaSample* m_queueNext = nullptr;
    CAudMediaSample* m_chainNext = nullptr;  // counted
    CAudMediaSample* m_freeNext = nullptr;   // the allocator's free list
    // First sample of a batch on the allocator's shared list: the next batch,
    // how many samples the batch holds (this one and m_batchSize - 1 listed
    // in m_batchRest). A list, not a chain: a thread that takes the batch
    // reads two lines for all of it instead of one sample after another,
    // each last written on another core.
    static constexpr LONG kBatchRest = 15;
    CAudMediaSample* m_batchNext = nullptr;
    LONG m_batchSize = 0;
    CAudMediaSample* m_batchRest[kBatchRest] = {};
};

// Every member's fill pending (whole chain), or this sample's; a sample
// without deferred fill is filled with the silence signal at once.
HRESULT ZeroFillMediaSample(IMediaSample* sample, BOOL wholeChain);
// 1 when the sample (whole chain: every member) waits for its silence.
BOOL IsZeroFilled(IMediaSample* sample, BOOL wholeChain);
// For up to *count members from the head (1 when count is null): the pending
// flag (when flags is given) and the raw pointer, the pending fill dropped.
// *count becomes the number handled.
HRESULT GetChainPointers(IMediaSample* head, float** pointers, std::uint32_t* count,
                         BOOL* pendingFlags);
// The chain flag of every member.
void SetMediaSampleChainFlag(IMediaSample* head, BOOL flag);
// The number of samples in a chain, head included (0 for null).
std::uint32_t ChainLength(IMediaSample* head);
