// CMfxBufferFactory: the one program-wide buffer factory that holds the
// system-exclusive and text payloads of saved effect events (CMfxEvent),
// independent of any queue. Each buffer is a block with a 24-byte header
// (the UTF-16 signature "MfxB", the size at offset 16, the data from 20),
// reached through a token. Any thread: a lock guards the token table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "interfaces/mfx_queues.h"
#include "platform/com/unknown.h"

class CMfxBufferFactory final : public IMfxBufferFactory {
public:
    static constexpr std::uint32_t kHeaderBytes = 24;
    static constexpr std::uint32_t kSizeOffset = 16;
    static constexpr std::uint32_t kDataOffset = 20;

    // The program's instance: made on first use, never destroyed.
    static CMfxBufferFactory& Get();

    // IUnknown: answers IUnknown and IMfxBufferFactory. The count is kept
    // but never destroys the instance.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMfxBufferFactory. CreateCopy needs a source that resolves; both
    // outs of GetPointer are required.
    HRESULT Alloc(std::uint32_t size, MfxBuffer* buffer) override;
    HRESULT CreateCopy(MfxBuffer source, std::uint32_t size, MfxBuffer* buffer) override;
    HRESULT GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) override;

    // Writes 0xDD over the block's signature and frees it; E_INVALIDARG for
    // a token that names no block of this factory.
    HRESULT Free(MfxBuffer buffer);

private:
    CMfxBufferFactory() = default;
    ~CMfxBufferFactory() = default;

    // The block of a token, checked for its signature; null when none.
    std::uint8_t* Resolve(MfxBuffer buffer) const;

    std::mutex m_lock;
    std::unordered_map<MfxBuffer, std::uint8_t*> m_blocks;
    std::atomic<ULONG> m_refs{0};
};
