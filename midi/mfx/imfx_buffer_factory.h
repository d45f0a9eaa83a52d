// CIMfxBufferFactory: the buffer factory that an effect-event queue makes for
// itself, holding the system-exclusive and text payloads of its events. It
// carves buffers from chunks of its own (4 KB first, 0x80000 bytes in all)
// so that filling a window does not touch the process heap once the chunks
// exist, and hands out tokens, not addresses. Any thread: a short lock
// guards every call, and two threads may share one factory.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "interfaces/mfx_queues.h"
#include "platform/com/unknown.h"

// Something that keeps tokens of a factory's buffers (an event queue): while
// it holds events the factory does not take its buffers back.
class CMfxBufferHolder {
public:
    virtual bool HoldsEvents() const = 0;

protected:
    ~CMfxBufferHolder() = default;

private:
    friend class CIMfxBufferFactory;
    CMfxBufferHolder* m_nextHolder = nullptr;
};

class CIMfxBufferFactory final
    : public platform::com::ComObject<CIMfxBufferFactory, IMfxBufferFactory> {
public:
    static constexpr std::uint32_t kFirstChunkBytes = 4096;
    static constexpr std::uint32_t kMaxBytes = 0x80000;

    static platform::com::ComPtr<CIMfxBufferFactory> Create();

    // IMfxBufferFactory. The chunks are made on first use: E_FAIL when the
    // first cannot be, E_OUTOFMEMORY when a buffer does not fit any more.
    // Buffers start zeroed. GetPointer's size may be null.
    HRESULT Alloc(std::uint32_t size, MfxBuffer* buffer) override;
    HRESULT CreateCopy(MfxBuffer source, std::uint32_t size, MfxBuffer* buffer) override;
    HRESULT GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) override;

    // Takes every buffer back once each queue that uses this factory is
    // empty (S_OK); S_FALSE, with nothing changed, while one still holds
    // events. The engine calls it after clearing its queues. Tokens issued
    // before are refused from then on; the chunks are kept for reuse.
    HRESULT Reset();

    // Queues register while they use the factory, so that Reset can see
    // whether any of them still refers to its buffers.
    void AttachHolder(CMfxBufferHolder* holder);
    void DetachHolder(CMfxBufferHolder* holder);

    // Bytes of chunks owned (for tests and benchmarks).
    std::uint32_t GetChunkBytes();

    // Made through Create (MakeComObject); dies with its last reference.
    CIMfxBufferFactory() = default;

private:
    friend class platform::com::ComObject<CIMfxBufferFactory, IMfxBufferFactory>;
    ~CIMfxBufferFactory() override;

    struct Chunk {
        std::uint8_t* data;
        std::uint32_t size;
    };
    struct Entry {
        MfxBuffer token;
        std::uint32_t size;
        std::uint8_t* data;
    };

    HRESULT Carve(std::uint32_t size, std::uint8_t** data);
    HRESULT AddChunk(std::uint32_t atLeast);
    const Entry* Find(MfxBuffer token) const;
    bool GrowTable();
    bool Insert(const Entry& entry);
    std::uint32_t Slot(MfxBuffer token) const;

    // Chunks at least double, so a handful reach the whole budget.
    static constexpr std::size_t kMaxChunks = 16;

    std::mutex m_lock;
    std::array<Chunk, kMaxChunks> m_chunks{};
    std::size_t m_chunkCount = 0;
    std::size_t m_chunk = 0;   // the chunk being carved
    std::uint32_t m_used = 0;  // bytes carved from it
    std::uint32_t m_chunkBytes = 0;
    // Open addressing by token; token 0 marks a free slot.
    Entry* m_table = nullptr;
    std::uint32_t m_tableSize = 0;  // a power of two
    std::uint32_t m_entries = 0;
    CMfxBufferHolder* m_holders = nullptr;
};
